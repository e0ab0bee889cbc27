// SPDX-License-Identifier: MIT
#include "sim/devices/hexfield.h"

#include <algorithm>
#include <cctype>

namespace sim {

namespace {

// The length of the well-formed UTF-8 sequence at `at` and its code point, 0 when it is not one.
std::size_t utf8sequence(std::string_view text, std::size_t at, std::uint32_t& point) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2, point = lead & 0x1Fu;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, point = lead & 0x0Fu;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, point = lead & 0x07u;
  else return 0;
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    point = (point << 6) | (next & 0x3Fu);
  }
  const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (point < least[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
  return length;
}

// Characters a terminal acts on or that change how the text around them reads.
bool shownasescape(std::uint32_t point) {
  return point < 0xA0 || (point >= 0x200B && point <= 0x200F) || (point >= 0x2028 && point <= 0x202E) ||
         (point >= 0x2060 && point <= 0x206F) || point == 0xFEFF;
}

}  // namespace

std::string printable(std::string_view text, std::size_t limit) {
  static const char digits[] = "0123456789ABCDEF";
  std::string shown;
  std::size_t characters = 0;
  for (std::size_t at = 0; at < text.size(); ++characters) {
    if (characters == limit) {
      shown += "...";
      break;
    }
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x20 && byte < 0x7F) {
      if (byte == '\\') shown += '\\';
      shown += static_cast<char>(byte);
      ++at;
      continue;
    }
    std::uint32_t point = 0;
    const std::size_t length = byte < 0x80 ? 0 : utf8sequence(text, at, point);
    if (length != 0 && !shownasescape(point)) {
      shown.append(text.substr(at, length));
      at += length;
    } else if (length != 0) {
      shown += "\\u{";
      for (int shift = point > 0xFFFF ? 16 : 12; shift >= 0; shift -= 4) shown += digits[(point >> shift) & 15];
      shown += '}';
      at += length;
    } else if (byte == '\n' || byte == '\t' || byte == '\r') {
      shown += byte == '\n' ? "\\n" : byte == '\t' ? "\\t" : "\\r";
      ++at;
    } else {
      shown += "\\x";
      shown += digits[byte >> 4];
      shown += digits[byte & 15];
      ++at;
    }
  }
  return shown;
}

std::vector<std::uint8_t> parsehex(const std::string& text, std::size_t maxbytes, const std::string& what) {
  std::vector<std::uint8_t> bytes;
  int high = -1;
  for (const char c : text) {
    if (c == ' ') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c)))
      throw BusFileError(what + ": '" + printable(std::string_view(&c, 1)) + "' is not a hex digit");
    const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<std::uint8_t>(high * 16 + digit));
      high = -1;
    }
  }
  if (high >= 0) throw BusFileError(what + ": odd number of hex digits");
  if (bytes.size() > maxbytes)
    throw BusFileError(what + ": " + std::to_string(bytes.size()) + " bytes, at most " +
                       std::to_string(maxbytes) + " expected");
  return bytes;
}

void loadhexfield(const nlohmann::json& fields, const char* key, std::uint8_t* out, std::size_t size) {
  if (!fields.contains(key)) return;
  if (!fields[key].is_string()) throw BusFileError(std::string(key) + ": expected a hex string");
  const auto bytes = parsehex(fields[key].get<std::string>(), size, key);
  std::copy(bytes.begin(), bytes.end(), out);  // an empty field has no data() to copy from
}

void loadpages(const nlohmann::json& fields, std::uint8_t* memory, std::size_t count, std::size_t pagesize) {
  if (!fields.contains("pages")) return;
  const auto& pages = fields["pages"];
  if (!pages.is_array()) throw BusFileError("pages: expected a list of hex strings");
  if (pages.size() > count)
    throw BusFileError("pages: " + std::to_string(pages.size()) + " pages, at most " + std::to_string(count) +
                       " expected");
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const std::string what = "pages[" + std::to_string(i) + "]";
    if (!pages[i].is_string()) throw BusFileError(what + ": expected a hex string");
    const auto bytes = parsehex(pages[i].get<std::string>(), pagesize, what);
    std::copy(bytes.begin(), bytes.end(), memory + i * pagesize);
  }
}

std::string hextext(const std::uint8_t* bytes, std::size_t size, bool spaced) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(size * 3);
  for (std::size_t i = 0; i < size; ++i) {
    if (spaced && i > 0) text += ' ';
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

}  // namespace sim
