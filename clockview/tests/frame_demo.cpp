// SPDX-License-Identifier: MIT
// Draws the memory screen's frame in the terminal, for the test that runs it under tmux.
// F1 shows the legend, W the warning, T writes a trace line to standard output, Esc ends;
// every key shows its codes, and the time of day ticks as in the main loop.
#include <cstdio>
#include <string>

#include "clockview/display.h"
#include "clockview/frame.h"
#include "console/terminal.h"

namespace {

using clockview::con;

void drawscreen() {
  clockview::memoryframe();
  con().gotoxy(20, 3);
  con().cputs("\xDA");
  for (int i = 0; i < 39; ++i) con().putch(0xC4);
  con().cputs("\xBF");
  con().gotoxy(20, 4);
  con().cputs("\xB3            FRAME DEMO                 \xB3");
  con().gotoxy(20, 5);
  con().cputs("\xC0");
  for (int i = 0; i < 39; ++i) con().putch(0xC4);
  con().cputs("\xD9");
}

void showkey(int first, int second) {
  con().gotoxy(20, 8);
  if (first == 0) {
    con().cprintf("LAST KEY: %2.2X %2.2X ", first, second);
  } else {
    con().cprintf("LAST KEY: %2.2X    ", first);
  }
}

}  // namespace

int main() {
  auto terminal = console::TerminalConsole::open(console::TerminalOptions{});
  if (!terminal) {
    std::fprintf(stderr, "frame-demo: %s\n", terminal.reason().c_str());
    return 2;
  }
  clockview::bindconsole(**terminal);
  con().window(1, 1, 80, 25);
  con().clrscr();
  drawscreen();
  int shown = -1;
  for (;;) {
    console::TimeOfDay now;
    con().gettime(now);
    if (now.second != shown) {
      shown = now.second;
      con().gotoxy(20, 10);
      con().cprintf("%02d:%02d:%02d", now.hour, now.minute, now.second);
    }
    if (!con().kbhit()) continue;
    const int key = con().getch();
    if (key == 0x1B) break;
    if (key == 0) {
      const int scan = con().getch();
      if (scan == 0x3B) {
        clockview::showlegend();
        drawscreen();
      }
      showkey(0, scan);
    } else if (console::Console::toupper(key) == 'W') {
      clockview::showwarning();
      drawscreen();
      showkey(key, 0);
    } else {
      showkey(key, 0);
      if (console::Console::toupper(key) == 'T') con().printout("found family code:%X\n", 4);
    }
  }
  con().window(1, 1, 80, 25);
  con().clrscr();
  con().finish();
  con().printout("frame-demo: done\n");
  return 0;
}
