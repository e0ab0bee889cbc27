// SPDX-License-Identifier: MIT
#include "clockview/liveclock.h"

#include "clockview/calendar.h"
#include "clockview/commands.h"
#include "clockview/display.h"
#include "clockview/frame.h"
#include "clockview/memoryscreen.h"

namespace clockview {

std::uint8_t alarmflags = 0;

namespace {

constexpr int dateoffset = 25;  // the date stands this far right of the time
constexpr std::uint8_t clockoffset = 3;  // 203h-206h
constexpr std::uint8_t alarmmask = alarmrtf | alarmetf | alarmccf;

struct Notice {
  std::uint8_t flag;
  int row;  // the clock row plus 2, 3, 4
  const char* text;
};
constexpr Notice notices[] = {
    {alarmrtf, 6, "A REAL TIME CLOCK ALARM HAS OCCURED"},
    {alarmetf, 7, "AN ELAPSE TIMER ALARM HAS OCCURED"},
    {alarmccf, 8, "A CYCLE COUNTER ALARM HAS OCCURED"},
};

}  // namespace

void resetliveclock() { alarmflags = 0; }

void readclock() {
  readpage(registerpage, pagebuffer);
  alarmflags = pagebuffer[0] & alarmmask;
  loadvalue(pagebuffer, clockoffset);
}

void showclock() {
  readclock();
  const int column = blockcolumn[clockblock];
  const int row = blockrow[clockblock];
  con().gotoxy(column, row);
  // A count with its top bit set has no date.
  if (clockvalue & 0x80000000u) {
    con().cputs("00:00:00");
    con().gotoxy(column + dateoffset, row);
    con().cputs("00/00/0000");
  } else {
    con().cprintf("%02d:%02d:%02d", clocktime.hour, clocktime.minute, clocktime.second);
    con().gotoxy(column + dateoffset, row);
    con().cprintf("%02d/%02d/%04d", clockdate.month, clockdate.day, clockdate.year);
  }
  // The register page on screen stays live.
  if (currentpage == registerpage) drawblock(pageblock);
  for (const Notice& notice : notices) {
    if ((alarmflags & notice.flag) == 0) continue;
    con().gotoxy(1, notice.row);
    centretext(notice.text);
  }
  if (pageanswered && (pagebuffer[1] & controlosc) != 0) {
    con().sound(tickhertz);
    con().delay(tickms);
    con().nosound();
  }
}

}  // namespace clockview
