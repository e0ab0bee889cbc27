// SPDX-License-Identifier: MIT
#include "clockview/frame.h"

#include <cstring>

#include "clockview/display.h"

namespace clockview {

namespace {

// B3h is the vertical line, C4h the horizontal one.
constexpr const char* legend[] = {
    "   KEYSTROKE " "\xB3" "                 FUNCTION               ",
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4" "\xB3"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4",
    "         ESC " "\xB3" "                   QUIT                 ",
    "       ALT-T " "\xB3" " TOGGLE BETWEEN CLOCK AND MEMORY SCREENS",
    "     PAGE UP " "\xB3" " INCREMENT MEMORY PAGE BEING DISPLAYED  ",
    "   PAGE DOWN " "\xB3" " DECREMENT MEMORY PAGE BEING DISPLAYED  ",
    "  LARR, RARR " "\xB3" "             CHANGE FIELDS              ",
    "  UARR, DARR " "\xB3" " NEXT KT6208, PREVIOUS KT6208 ON BUS    ",
};

constexpr char warningheading[] = "WARNING !!!";
constexpr char warningrule[] = "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4";

// Every line 56 characters, so that all start in column 13.
constexpr const char* warning[] = {
    "   If any of the bits 0 - 2 (WPR, WPE, WPC) in byte 201H",
    "are set to ON (1 binary) bits 0 - 4 (WPR, WPE, WPC, RO, ",
    "OSC) are PERMANENTLY and IRREVERSIBLY write protected.  ",
    "Also if bit 2 (WPC) is set to ON, bit 7 (DSEL) is write ",
    "protected.                                              ",
    "   If any of bits 0 - 2 are set and bit 3 (RO) is OFF,  ",
    "once an alarm occurs only 1's can be read from the part.",
    "The bits mentioned above are defined as follows:        ",
    "           WPR => Write protect real time clock         ",
    "           WPE => Write protect elapse timer            ",
    "           WPC => Write protect cycle counter           ",
    "           RO  => Read only                             ",
    "           OSC => Oscillator                            ",
    "           DSEL => Delay Select                         ",
    "   If you do not fully understand the functions of these",
    "bits please refer to the KT0090 Developers Kit.         ",
};

// The text pages reach their rows by line feeds: down one row, same column.
void linefeed() { con().putch('\n'); }

// The line feed after the last line leaves the cursor on the row below the block, and showwarning
// counts its rows from there. The column doesn't matter, because centretext sets it anew for each
// line.
void centrelines(const char* const* lines, int count) {
  for (int i = 0; i < count; ++i) {
    centretext(lines[i]);
    linefeed();
  }
}

}  // namespace

// The row is taken from the cursor, so callers place that first. The 25 characters of anykeyprompt
// start at (80 - 25) / 2 + 1 = 28; an odd remainder goes to the right. Text must fit in 80
// columns.
void centretext(const char* text) {
  const int length = static_cast<int>(std::strlen(text));
  con().gotoxy((80 - length) / 2 + 1, con().wherey());
  con().cputs(text);
}

// The one-row window confines the clear to that row. Colours are set before clrscr, which fills
// with the current background and leaves the cursor at 1,1, where centretext picks up its row.
void statusline() {
  con().window(1, 24, 80, 24);
  con().textcolor(frametext);
  con().textbackground(frameback);
  con().clrscr();
}

void titleline() {
  con().window(1, 1, 80, 1);
  con().textcolor(frametext);
  con().textbackground(frameback);
  con().clrscr();
  centretext(banner);
}

// From here on coordinates are relative to this window: its row 1 is screen row 2.
void workwindow() {
  con().window(1, 2, 80, 23);
  con().textbackground(workback);
  con().textcolor(worktext);
}

void memoryframe() {
  statusline();
  // The key line has to be written before titleline replaces the status row's window.
  centretext(memorykeyline);
  titleline();
  workwindow();
  con().clrscr();
}

// The window covers the title and status rows too, so the caller must rebuild the whole frame
// afterwards.
void showlegend() {
  con().window(1, 1, 80, 24);
  con().clrscr();
  con().gotoxy(1, 4);
  // The count must match the number of lines in legend.
  centrelines(legend, 8);
  con().gotoxy(1, 20);
  centretext(anykeyprompt);
  con().getch();
}

void showwarning() {
  con().window(1, 1, 80, 24);
  con().clrscr();
  con().gotoxy(1, 1);
  centretext(warningheading);
  linefeed();
  centretext(warningrule);
  linefeed();
  linefeed();                  // row 3 stays blank
  centrelines(warning, 8);     // rows 4-11
  linefeed();                  // row 12
  // These six are the bit definitions, warning[8] to warning[13]; the three slices of 8, 6 and 2
  // must add up to the 16 lines of the table.
  centrelines(warning + 8, 6);  // rows 13-18
  linefeed();                  // row 19
  centrelines(warning + 14, 2);  // rows 20-21
  con().gotoxy(1, 23);
  centretext(anykeyprompt);
  con().getch();
}

}  // namespace clockview
