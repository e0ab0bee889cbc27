// SPDX-License-Identifier: MIT
// What clockview asks of the PC's console and keyboard, as conio offers it.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/screen.h"

namespace console {

// The run-time library's time of day, field for field.
struct TimeOfDay {
  std::uint8_t minute = 0;
  std::uint8_t hour = 0;
  std::uint8_t hundredths = 0;
  std::uint8_t second = 0;
};

// The conio semantics over the screen model, once for every backend. A backend supplies
// the devices: where keys come from, the speaker, the clock, where standard output goes.
class Console {
 public:
  virtual ~Console() = default;

  // Screen; positions are (column, row) from 1 in the text window.
  void window(int left, int top, int right, int bottom) { screen_.window(left, top, right, bottom); }
  void clrscr() { screen_.clear(); }
  void gotoxy(int x, int y) { screen_.gotoxy(x, y); }
  int wherex() const { return screen_.wherex(); }
  int wherey() const { return screen_.wherey(); }
  void textcolor(int colour) { screen_.textcolor(colour); }
  void textbackground(int colour) { screen_.textbackground(colour); }
  // Direct output at the cursor; 07h, 08h, 0Ah and 0Dh act instead of showing.
  void cwrite(std::string_view text);
  int putch(int code);
  void cputs(const char* text);
  int cprintf(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Keyboard: an extended key reads as 0, then its scan code.
  bool kbhit();
  int getch();
  static int toupper(int code);
  // The terminal is gone (hung up): every key from now on reads Esc, so a loop waiting
  // for some other key has to end by itself.
  bool hungup() const { return hungup_; }

  // Speaker (below 19 Hz ignored), delay in milliseconds, the PC's time of day.
  void sound(unsigned hertz);
  void nosound() { silence(); }
  virtual void delay(unsigned milliseconds) = 0;
  virtual void gettime(TimeOfDay& time) = 0;

  // Standard output: while the screen is up it shows at the cursor, as on the PC.
  virtual void outtext(std::string_view text) = 0;
  int printout(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The screen is done: the terminal is given back, and standard output from here on is
  // the real one, so the program's last messages stay visible. Drawing after this is kept
  // in the model only, and no more input is read: getch with no key queued reads Esc.
  virtual void finish() = 0;

  const Screen& model() const { return screen_; }

 protected:
  Screen& screen() { return screen_; }
  void sethungup() { hungup_ = true; }
  // Moves terminal input into the key queue; with wait, returns only once a code is queued.
  virtual void pollkeys(bool wait) = 0;
  virtual void bell() = 0;
  virtual void tone(unsigned hertz) = 0;
  virtual void silence() = 0;

 private:
  Screen screen_;
  bool hungup_ = false;
};

}  // namespace console
