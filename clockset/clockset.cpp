// SPDX-License-Identifier: MIT
#include "clockset/clockset.h"

#include <cstring>

#include "boundary/bytes.h"
#include "zebkit/buslink.h"
#include "buttons/memory.h"

namespace clockset {

namespace {

using buttons::PageBuffer;

// Index 0 is never printed: the table is indexed by port number.
constexpr std::uint16_t portaddress[4] = {0x000, 0x378, 0x278, 0x3BC};

constexpr std::uint8_t firstpage = 0;
constexpr std::uint8_t wholepage = buttons::endingoffsetmask;  // E/S of a copy: ending offset 31, no flags
constexpr std::size_t pagetext = 31;       // page 0 keeps a zero byte at its end

constexpr const char* helptext[] = {
    "\n               Clockset - sets the KT6208's clock to the",
    "\n               system time. After setting the clock it reads",
    "\n               the clock and displays the results as a",
    "\n               confirmation. Next it asks for data to write",
    "\n               into the first (of sixteen) RAM page. After",
    "\n               writing this data it reads the first RAM page",
    "\n               and displays the results as a confirmation",
    "\n\n               Note that this simple program only uses scanf",
    "\n               for input. Don't use spaces\n\n",
};

PageBuffer registerbuffer;
PageBuffer pagebuffer;
char inputbuffer[wordsize];

// Write scratchpad, then copy it at once with a fixed authorisation: no read-back of TA1, TA2, E/S.
bool pagewrite(std::uint8_t page, const PageBuffer& buffer) {
  const buttons::TargetAddress address = buttons::pageaddress(page);
  return buttons::writescratch(page, buffer) && buttons::copyscratch({address.ta1, address.ta2, wholepage});
}

bool clocksetting(const CalendarTime& calendarnow) {
  if (!buttons::readpage(buttons::registerpage, registerbuffer)) return false;
  const auto seconds = static_cast<std::uint32_t>(calendarnow());
  buslink::writecount(registerbuffer.data() + buttons::clockregister, seconds);
  registerbuffer[buttons::controlregister] |= buttons::controlosc;
  return pagewrite(buttons::registerpage, registerbuffer);
}

bool clockreadback(std::uint32_t& seconds) {
  if (!buttons::readmemory(buttons::pageaddress(buttons::registerpage))) return false;
  for (int i = 0; i < buttons::clockregister; ++i) buslink::xferbyte(0xFF);  // status, control, fraction
  seconds = 0;
  for (int i = 0; i < 4; ++i) seconds |= static_cast<std::uint32_t>(buslink::xferbyte(0xFF)) << (8 * i);
  return true;
}

// Returns the exit status when the dialogue fails, 0 when it went through.
int dialogue(std::FILE* in, std::FILE* out, const CalendarTime& calendarnow, const LocalTimeText& localtext,
             const buslink::RomData& rom) {
  std::fputs("\nKT6208 Rom Data: ", out);
  for (const std::uint8_t byte : rom) std::fprintf(out, "%2.2X ", byte);
  std::fprintf(out, "\nSetting KT6208's clock to system time : %s", localtext(calendarnow()).c_str());
  if (!clocksetting(calendarnow)) {
    std::fputs("Unable to set time in KT6208\n", out);
    return 1;
  }
  std::uint32_t seconds = 0;
  if (!clockreadback(seconds)) {
    std::fputs("Unable to read back time from KT6208\n", out);
    return 1;
  }
  std::fprintf(out, "Time read from KT6208 : %s\n", localtext(seconds).c_str());

  std::memset(inputbuffer, 0, sizeof inputbuffer);
  std::fputs("New string for first RAM page (<= 32 bytes) :", out);
  std::fflush(out);  // the user types behind the prompt
  readword(in, inputbuffer);
  std::memcpy(pagebuffer.data(), inputbuffer, pagetext);
  pagebuffer[pagetext] = 0;
  if (!pagewrite(firstpage, pagebuffer) || !buttons::readpage(firstpage, pagebuffer)) {
    std::fputs("Unable to write KT6208's RAM\n", out);
    return 1;
  }
  std::fputs("Reading back data in first RAM page         :", out);
  for (std::size_t i = 0; i < pagebuffer.size() && pagebuffer[i] != 0; ++i) std::fputc(pagebuffer[i], out);
  std::fputs("\n", out);
  return 0;
}

}  // namespace

std::string timetext(const std::tm& fields) {
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const bool dayok = fields.tm_wday >= 0 && fields.tm_wday < 7;
  const bool monthok = fields.tm_mon >= 0 && fields.tm_mon < 12;
  char text[64];
  std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %4d\n", dayok ? days[fields.tm_wday] : "???",
                monthok ? months[fields.tm_mon] : "???", fields.tm_mday, fields.tm_hour, fields.tm_min,
                fields.tm_sec, fields.tm_year + 1900);
  return text;
}

std::string hostlocaltext(std::int64_t seconds) {
  const auto when = static_cast<std::time_t>(seconds);
  std::tm fields{};
  if (localtime_r(&when, &fields) == nullptr) return std::to_string(seconds) + "\n";
  return timetext(fields);
}

bool readword(std::FILE* in, char (&word)[wordsize]) {
  std::memset(word, 0, sizeof word);
  // Counted as read: a zero byte in the word is one of its characters, so strlen would not do.
  int start = 0, end = 0;
  if (std::fscanf(in, " %n%79s%n", &start, word, &end) != 1) return false;
  // Drop the rest of an overlong word: one typed word serves one button. The next read
  // finds the end of input, so this one's count does not matter.
  if (end - start == wordsize - 1) {
    [[maybe_unused]] const int dropped = std::fscanf(in, "%*[^ \t\n\v\f\r]");
  }
  return true;
}

int run(std::FILE* in, std::FILE* out, const CalendarTime& calendarnow, const LocalTimeText& localtext) {
  for (const char* text : helptext) std::fputs(text, out);
  if (!buslink::zebcheck()) {
    std::fputs("ZEB device driver not installed.\n", out);
    return 1;
  }
  for (buslink::PortNumber port = 1; port <= 3; ++port) {
    if (!buslink::portselect(port)) break;
    buslink::keyopen();
    if (!buslink::portok() || !buslink::searchfirst()) {
      std::fprintf(out, "Unable to find KT8030 on port address %4.4X\n", portaddress[port]);
      buslink::keyclose();
      continue;
    }
    bool found = false;
    buslink::Truth more = 1;
    while (more) {
      buslink::keyclose();
      buslink::keyopen();
      const buslink::RomData& rom = buslink::romimage();
      if (buttons::isclockmemory(rom[0]) && buslink::selectdevice()) {
        found = true;
        // A failed device operation ends the run at once, the adapter left open.
        if (const int status = dialogue(in, out, calendarnow, localtext, rom); status != 0) return status;
      }
      more = buslink::searchnext();
    }
    if (!found) std::fputs("Unable to find any KT6208/KT6241s in KT8030\n", out);
    buslink::keyclose();
  }
  return 0;
}

}  // namespace clockset
