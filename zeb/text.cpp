// SPDX-License-Identifier: MIT
#include "text.h"

#include <cctype>
#include <cstdio>
#include <ctime>

#include "vocabulary/text.h"

namespace zeb {

// The quotes go on after the cut, so the closing one is there however long the argument was.
std::string shown(std::string_view text) { return "'" + vocabulary::printable(text, 64) + "'"; }

std::string oneline(std::string_view message) {
  // Longer than any message of ours; a text pasted in by mistake is cut.
  return vocabulary::terminalsafe(message, 480);
}

std::string localtext(std::chrono::sys_seconds time) {
  // sys_seconds counts from the epoch that time_t has on POSIX, so the count carries over without
  // conversion.
  const std::time_t seconds = static_cast<std::time_t>(time.time_since_epoch().count());
  std::tm parts{};
  localtime_r(&seconds, &parts);
  // The form takes 25 characters and a closing zero. strftime leaves the buffer undefined when the
  // text does not fit, so a longer format needs a look at this size.
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &parts);
  return text;
}

// HEX is gathered as digits first and paired afterwards, so a space may fall inside a pair: "4
// 865" gives 48h 65h. Only the space character is skipped; a tab is refused. Empty text gives
// `size` zero bytes.
std::vector<std::uint8_t> fieldbytes(const std::string& text, bool hex, std::size_t size, const std::string& what) {
  std::vector<std::uint8_t> bytes;
  if (hex) {
    std::string digits;
    for (const char c : text) {
      if (c == ' ') continue;
      // isxdigit is undefined for a negative char, which a byte above 7Fh is where char is signed.
      if (!std::isxdigit(static_cast<unsigned char>(c))) throw UsageError(what + " " + shown(text) + " is not hex");
      digits += c;
    }
    // Without this the last substr would yield a single digit, and "486" would become 48h 06h.
    if (digits.size() % 2 != 0) throw UsageError(what + " " + shown(text) + " has an odd number of hex digits");
    for (std::size_t i = 0; i < digits.size(); i += 2)
      bytes.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  } else {
    bytes.assign(text.begin(), text.end());
  }
  // This has to come before the resize, which would cut a long value without a word.
  if (bytes.size() > size)
    throw UsageError(what + " is " + std::to_string(bytes.size()) + " bytes; it holds " + std::to_string(size));
  bytes.resize(size, 0);
  return bytes;
}

// The first pass looks for anything but digits and the second for the range, so "99x" with a max
// of 50 is reported as no whole number, not as too large. Leading zeros are accepted.
std::uint64_t parsecount(const std::string& text, std::uint64_t max, const std::string& what) {
  std::uint64_t value = 0;
  const auto notwhole = [&] { return UsageError(what + " " + shown(text) + " is not a whole number"); };
  if (text.empty()) throw notwhole();
  for (const char c : text)
    if (c < '0' || c > '9') throw notwhole();
  for (const char c : text) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so value never overflows. With max 255 and value 25, digit 5
    // passes, as (255 - 5) / 10 is 25, and digit 6 fails, as 249 / 10 is 24. digit > max comes
    // first because max - digit would wrap for a small max.
    if (digit > max || value > (max - digit) / 10)
      throw UsageError(what + " " + shown(text) + " is above " + std::to_string(max));
    value = value * 10 + digit;
  }
  return value;
}

std::chrono::sys_seconds parsetime(const std::string& text, std::chrono::sys_seconds now) {
  using namespace std::chrono;
  if (text == "now") return now;
  if (text.starts_with("now+") || text.starts_with("now-")) {
    const auto offset = static_cast<std::int64_t>(parsecount(text.substr(4), 0xFFFFFFFF, "seconds from now"));
    // Both prefixes have their sign at index 3. The offset is signed and at most FFFFFFFFh, so
    // negating it cannot overflow.
    return now + seconds(text[3] == '+' ? offset : -offset);
  }
  const auto shape = [&] {
    return UsageError("time " + shown(text) +
                      ": give now, now+N, now-N, seconds since 1970, or YYYY-MM-DDTHH:MM:SS (add Z for UTC)");
  };
  // Digits alone are seconds, so "20270105" is a moment in 1970, not a date.
  if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos)
    return sys_seconds(seconds(parsecount(text, 0xFFFFFFFF, "time")));
  // Exactly the digits and separators of the form: no spaces, signs or shorter fields.
  constexpr std::string_view form = "dddd-dd-ddTdd:dd:dd";
  const bool utc = text.size() == form.size() + 1 && text.back() == 'Z';
  // After this text has at least as many characters as form, which the indexing below relies on.
  if (text.size() != form.size() && !utc) throw shape();
  for (std::size_t i = 0; i < form.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (form[i] == 'd' ? !digit : text[i] != form[i]) throw shape();
  }
  // stoi cannot throw here: the loop above has shown these positions to be digits.
  const auto field = [&](std::size_t at, std::size_t width) { return std::stoi(text.substr(at, width)); };
  const int year = field(0, 4), month = field(5, 2), day = field(8, 2);
  const int hour = field(11, 2), minute = field(14, 2), second = field(17, 2);
  // Day 31 passes for every month here; the comparison after the conversion catches the short
  // months.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59 || year < 1970)
    throw UsageError("time " + shown(text) + " is not a valid date and time");
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  // Lets mktime work out whether daylight saving time holds on that date.
  parts.tm_isdst = -1;
  // Both calls also normalise parts in place, and the check below reads that result.
  const std::time_t seconds = utc ? timegm(&parts) : std::mktime(&parts);
  // mktime and timegm fold 31 February into March: such a date is not the one typed.
  if (parts.tm_mday != day || parts.tm_mon != month - 1)
    throw UsageError("time " + shown(text) + " is not a valid date and time");
  return sys_seconds(std::chrono::seconds(seconds));
}

}  // namespace zeb
