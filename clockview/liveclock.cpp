// SPDX-License-Identifier: MIT
#include "clockview/liveclock.h"

#include "clockview/calendar.h"
#include "buttons/memory.h"
#include "clockview/display.h"
#include "clockview/frame.h"
#include "clockview/memoryscreen.h"

namespace clockview {

std::uint8_t alarmflags = 0;

namespace {

constexpr int dateoffset = 25;  // the date stands this far right of the time

struct Notice {
  std::uint8_t flag;
  int row;  // the clock row plus 2, 3, 4
  const char* text;
};
constexpr Notice notices[] = {
    {buttons::statusrtf, 6, "A REAL TIME CLOCK ALARM HAS OCCURED"},
    {buttons::statusetf, 7, "AN ELAPSE TIMER ALARM HAS OCCURED"},
    {buttons::statusccf, 8, "A CYCLE COUNTER ALARM HAS OCCURED"},
};

}  // namespace

void resetliveclock() { alarmflags = 0; }

void readclock() {
  readintobuffer(buttons::registerpage);
  alarmflags = pagebuffer[buttons::statusregister] & buttons::statusalarms;
  loadvalue(pagebuffer, buttons::clockregister);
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
  if (currentpage == buttons::registerpage) drawblock(pageblock);
  for (const Notice& notice : notices) {
    if ((alarmflags & notice.flag) == 0) continue;
    con().gotoxy(1, notice.row);
    centretext(notice.text);
  }
  if (pageanswered && (pagebuffer[buttons::controlregister] & buttons::controlosc) != 0) {
    con().sound(tickhertz);
    con().delay(tickms);
    con().nosound();
  }
}

}  // namespace clockview
