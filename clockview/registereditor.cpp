// SPDX-License-Identifier: MIT
#include "clockview/registereditor.h"

#include "boundary/bytes.h"
#include "zebkit/buslink.h"
#include "buttons/memory.h"
#include "clockview/calendar.h"
#include "clockview/discovery.h"
#include "clockview/display.h"
#include "clockview/frame.h"
#include "keys.h"
#include "clockview/memoryscreen.h"
#include "clockview/programend.h"

namespace clockview {

int editfield = 0;
std::uint8_t digitcount = 0;
std::array<std::uint8_t, 10> digitbuffer{};
std::array<std::uint32_t, 4> savedvalues{};

namespace {

// The working window: one row of each six values from row 2, every second row; the
// time (or the count) at column 40, the date at 53. The sixteen bits are ON/OFF words
// four columns apart on row 21, under their names.
constexpr int labelcolumn = 15;
constexpr int valuecolumn = 40;
constexpr int datecolumn = 53;
constexpr int firstvaluerow = 2;
constexpr int valuerowstep = 2;
constexpr int valuerows = 6;
constexpr int bitcolumn = 7;
constexpr int bitcolumnstep = 4;
constexpr int bitrow = 21;
constexpr int valuerow(int row) { return firstvaluerow + valuerowstep * row; }
// Below the values: a double rule, the heading, then from column 6 the group names,
// their arrows, their brackets and the bit names on four rows, a rule over the bits.
constexpr int rulerow = 13;
constexpr int headingrow = 14;
constexpr int legendcolumn = 6;
constexpr int legendrow = 16;
constexpr int bitrulerow = 20;

constexpr std::array<int, fieldcount> columns() {
  std::array<int, fieldcount> column{};
  for (int field = 0; field < fieldcount; ++field) {
    if (field >= valuefields) column[field] = bitcolumn + bitcolumnstep * (field - valuefields);
    else column[field] = field < firstcount && field % 2 == 1 ? datecolumn : valuecolumn;
  }
  return column;
}

constexpr std::array<int, fieldcount> rows() {
  std::array<int, fieldcount> row{};
  for (int field = 0; field < fieldcount; ++field) {
    if (field >= valuefields) row[field] = bitrow;
    else row[field] = valuerow(field < firstcount ? field / 2 : field - firstcount + firstcount / 2);
  }
  return row;
}

}  // namespace

const std::array<int, fieldcount> fieldcolumn = columns();
const std::array<int, fieldcount> fieldrow = rows();
const std::uint8_t fielddigits[valuefields] = {6, 8, 6, 8, 6, 8, 6, 8, 10, 10};
const std::uint8_t fieldoffset[valuefields] = {
    buttons::clockregister,      buttons::clockregister,      buttons::clockalarmregister,
    buttons::clockalarmregister, buttons::timerregister,      buttons::timerregister,
    buttons::timeralarmregister, buttons::timeralarmregister, buttons::counterregister,
    buttons::counteralarmregister};

namespace {

constexpr char editorkeyline[] =
    "LARR, RARR => EDITING        F1 => LEGEND           ESC => QUIT";
constexpr char statusheading[] = "CONFIGURATION/STATUS REGISTERS  (200H AND 201H)";
constexpr char confirmquestion[] = "ARE YOU SURE ???";

constexpr const char* labels[] = {
    "      REAL TIME CLOCK:", "REAL TIME CLOCK ALARM:", "         ELAPSE TIMER:",
    "   ELAPSE TIMER ALARM:", "        CYCLE COUNTER:", "  CYCLE COUNTER ALARM:",
};

// CDh double line, C4h single line, DAh and BFh corners, 19h the down arrow.
constexpr char doublerule[] =
    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD";
constexpr char groupnames[] = "DON'T CARE            READ ONLY";
constexpr char grouparrows[] = "    \x19                     \x19";
constexpr char groupbrackets[] =
    " \xDA\xC4\xC4\xC4\xC4\xC4\xBF \xC4\xC4\xC4 \xC4\xC4\xC4 \xC4\xC4\xC4 "
    "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF    STRT AUTO";
constexpr char bitnames[] = " XXX XXX CCE ETE RTE CCF ETF RTF DSL STP MAN OSC RO  WPC WPE WPR";
constexpr char bitrule[] =
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4";

// Written over a value field before its first digit; the separators stay.
constexpr const char* templatefor(int field) {
  if (field >= firstcount) return "              ";
  return field % 2 == 0 ? "  :  :  " : "  /  /    ";
}

constexpr std::uint8_t dateoffsets[4] = {buttons::clockregister, buttons::clockalarmregister,
                                         buttons::timerregister, buttons::timeralarmregister};  // screen order
// Bit fields, bit 7 first: 200h from field 10, 201h from field 18.
constexpr int firststatus = valuefields;
constexpr int lastcontrol = fieldcount - 1;
constexpr std::uint8_t bitregister(int field) {
  return field < firstcontrol ? buttons::statusregister : buttons::controlregister;
}
constexpr std::uint8_t bitmask(int field) {
  return static_cast<std::uint8_t>(0x80u >> (field - (field < firstcontrol ? firststatus : firstcontrol)));
}
constexpr int fieldofbit(int first, std::uint8_t mask) {
  int field = first;
  while (bitmask(field) != mask) ++field;
  return field;
}
constexpr int lastwritable = fieldofbit(firststatus, buttons::statusrte);  // the alarm flags after it are read-only
constexpr int firstprotect = fieldofbit(firstcontrol, buttons::controlwpc);  // WPC, WPE, WPR
static_assert(lastwritable == 14 && firstprotect == 23);

bool istimeordate(int field) { return field < firstcount; }

void movetofield() { con().gotoxy(fieldcolumn[editfield], fieldrow[editfield]); }

std::uint32_t composed(std::uint8_t offset) { return buslink::readcount(pagebuffer.data() + offset); }

void writebit(bool on) { con().cputs(on ? "ON " : "OFF"); }

int digitsat(int first, int count) {
  int value = 0;
  for (int i = first; i < first + count; ++i) value = value * 10 + digitbuffer[i];
  return value;
}

void entertime() {
  if (digitcount != fielddigits[editfield]) return;
  const int hour = digitsat(0, 2);
  const int minute = digitsat(2, 2);
  const int second = digitsat(4, 2);
  if (hour < 24 && minute < 60 && second < 60) {
    const int row = editfield / 2;
    // The row keeps its own date.
    if (savedvalues[row] != 0) secstodate(savedvalues[row], clockdate, clocktime);
    clocktime.hour = static_cast<std::uint8_t>(hour);
    clocktime.minute = static_cast<std::uint8_t>(minute);
    clocktime.second = static_cast<std::uint8_t>(second);
    clockvalue = datetosecs(clockdate, clocktime);
    savedvalues[row] = clockvalue;
    storefield(editfield);
    ++editfield;
  }
  digitcount = 0;
  movetofield();
}

void enterdate() {
  if (digitcount != fielddigits[editfield]) return;
  const int month = digitsat(0, 2);
  const int day = digitsat(2, 2);
  const int year = digitsat(4, 4);
  // Months stay within the month table; day 0 and month 0 convert as the calendar says.
  if (month < 13 && day < 32 && year > 1969) {
    clockdate.year = static_cast<std::uint16_t>(year);
    clockdate.day = static_cast<std::uint8_t>(day);
    clockdate.month = static_cast<std::uint8_t>(month);
    // With the time that clocktime holds: the one just entered in the normal flow.
    clockvalue = datetosecs(clockdate, clocktime);
    savedvalues[(editfield - 1) / 2] = clockvalue;
    storefield(editfield);
    ++editfield;
  }
  digitcount = 0;
  movetofield();
}

void entercount() {
  // Digit by digit modulo 2^32, so that ten digits wrap as the 32-bit register does.
  std::uint64_t power = 1;  // 10^(n-1) stays below 2^32 for the ten digits at most
  for (int i = 1; i < digitcount; ++i) power *= 10;
  std::uint64_t value = 0;
  for (int i = 0; i < digitcount; ++i) {
    value = (value + digitbuffer[i] * power) % 0x100000000ull;
    power /= 10;
  }
  clockvalue = static_cast<std::uint32_t>(value);
  storefield(editfield);
  digitcount = 0;
  ++editfield;
  movetofield();
}

// Setting WPC, WPE or WPR protects parts of the button for good: the user confirms first.
void confirmprotect(std::uint8_t mask) {
  showwarning();
  con().clrscr();
  centretext(confirmquestion);
  int answer;
  do {
    answer = console::Console::toupper(con().getch());
  } while (answer != 'Y' && answer != 'N' && !con().hungup());
  // With nobody left to answer, the protection that cannot be undone stays off.
  if (answer != 'Y') pagebuffer[buttons::controlregister] ^= mask;
  registerscreen();
}

void enterbit() {
  const std::uint8_t mask = bitmask(editfield);
  std::uint8_t& byte = pagebuffer[bitregister(editfield)];
  byte ^= mask;
  const bool on = (byte & mask) != 0;
  writebit(on);
  if (editfield <= lastwritable) {
    editfield = editfield == lastwritable ? firstcontrol : editfield + 1;
  } else {
    if (editfield >= firstprotect && on) confirmprotect(mask);
    editfield = editfield == lastcontrol ? 0 : editfield + 1;
  }
  movetofield();
}

void enter() {
  if (editfield >= valuefields) {
    enterbit();
  } else if (editfield >= firstcount) {
    entercount();
  } else if (editfield % 2 == 0) {
    entertime();
  } else {
    enterdate();
  }
}

void digit(int key) {
  if (editfield >= valuefields) return;
  if (digitcount == 0) {
    con().cputs(templatefor(editfield));
    movetofield();
  }
  if (key < '0' || key > '9' || digitcount >= fielddigits[editfield]) return;
  digitbuffer[digitcount++] = static_cast<std::uint8_t>(key - '0');
  con().putch(key);
  // Over the separator of HH:MM:SS or MM/DD/YYYY.
  if (istimeordate(editfield) && (digitcount == 2 || digitcount == 4))
    con().gotoxy(con().wherex() + 1, con().wherey());
}

void backspace() {
  if (digitcount == 0 || editfield >= valuefields) return;
  if (istimeordate(editfield) && (digitcount == 2 || digitcount == 4))
    con().gotoxy(con().wherex() - 1, con().wherey());
  con().cprintf("%c %c", backspacekey, backspacekey);
  digitbuffer[--digitcount] = 0;
}

void startover() {
  editfield = 0;
  digitcount = 0;
  movetofield();
}

void left() {
  if (digitcount != 0) return;
  if (editfield == firstcontrol) {
    editfield = lastwritable;
  } else if (editfield == 0) {
    editfield = lastcontrol;
  } else {
    --editfield;
  }
  movetofield();
}

void right() {
  if (digitcount != 0) return;
  if (editfield == lastwritable) {
    editfield = firstcontrol;
  } else if (editfield == lastcontrol) {
    editfield = 0;
  } else {
    ++editfield;
  }
  movetofield();
}

// Returns true once the editor is done.
bool extended(int scan) {
  switch (scan) {
    case alttscan:
      buttons::writeregisters(pagebuffer, authbytes);
      return true;
    case f1scan:
      // The page is not read again, so the edits survive.
      showlegend();
      registerscreen();
      startover();
      break;
    case upscan:
    case downscan:
      if (scan == upscan) {
        nextcompatible();
      } else {
        prevcompatible();
      }
      readintobuffer(buttons::registerpage);
      registerscreen();
      startover();
      break;
    case leftscan:
      left();
      break;
    case rightscan:
      right();
      break;
    default:
      break;
  }
  return false;
}

}  // namespace

void reseteditor() {
  editfield = 0;
  digitcount = 0;
  digitbuffer.fill(0);
  savedvalues.fill(0);
}

void valueline() {
  if (clockvalue & 0x80000000u) {
    con().cputs("00:00:00     00/00/0000");
    return;
  }
  con().cprintf("%02d:%02d:%02d     %02d/%02d/%04d", clocktime.hour, clocktime.minute,
                clocktime.second, clockdate.month, clockdate.day, clockdate.year);
}

void storefield(int field) { buslink::writecount(pagebuffer.data() + fieldoffset[field], clockvalue); }

void registerscreen() {
  serialheader();
  statusline();
  centretext(editorkeyline);
  workwindow();
  con().clrscr();
  for (int i = 0; i < valuerows; ++i) {
    con().gotoxy(labelcolumn, valuerow(i));
    con().cputs(labels[i]);
  }
  con().gotoxy(1, rulerow);
  con().cputs(doublerule);
  con().gotoxy(1, headingrow);
  centretext(statusheading);
  const char* const legend[] = {groupnames, grouparrows, groupbrackets, bitnames};
  for (int i = 0; i < 4; ++i) {
    con().gotoxy(legendcolumn, legendrow + i);
    con().cputs(legend[i]);
  }
  con().gotoxy(bitcolumn, bitrulerow);
  con().cputs(bitrule);
  con().gotoxy(bitcolumn, bitrow);
  for (int field = firststatus; field < fieldcount; ++field)
    con().cputs(pagebuffer[bitregister(field)] & bitmask(field) ? "ON  " : "OFF ");
  // In this order, so that the records end up with the last register that has a date.
  for (int row = 0; row < 4; ++row) {
    loadvalue(pagebuffer, dateoffsets[row]);
    savedvalues[row] = clockvalue;
    con().gotoxy(valuecolumn, valuerow(row));
    valueline();
  }
  // The counts as the 32-bit signed numbers the register holds.
  for (int field = firstcount; field < valuefields; ++field) {
    clockvalue = composed(fieldoffset[field]);
    con().gotoxy(valuecolumn, fieldrow[field]);
    con().cprintf("%ld", static_cast<long>(static_cast<std::int32_t>(clockvalue)));
  }
}

void registereditor() {
  readintobuffer(buttons::registerpage);
  registerscreen();
  editfield = 0;
  movetofield();
  digitcount = 0;
  for (;;) {
    const int key = con().getch();
    switch (key) {
      case extendedkey:
        if (extended(con().getch())) return;
        break;
      case backspacekey:
        backspace();
        break;
      case enterkey:
        enter();
        break;
      case esckey:
        // Nothing is written to the device.
        con().window(1, 1, 80, 24);
        con().clrscr();
        (void)buslink::keyclose();
        endprogram(0);
      default:
        digit(key);
        break;
    }
  }
}

}  // namespace clockview
