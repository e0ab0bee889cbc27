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

class Console {
 public:
  virtual ~Console() = default;

  // Screen; positions are (column, row) from 1 in the text window.
  virtual void window(int left, int top, int right, int bottom) = 0;
  virtual void clrscr() = 0;
  virtual void gotoxy(int x, int y) = 0;
  virtual int wherex() = 0;
  virtual int wherey() = 0;
  virtual void textcolor(int colour) = 0;
  virtual void textbackground(int colour) = 0;
  // Direct output at the cursor; 07h, 08h, 0Ah and 0Dh act instead of showing.
  virtual void cwrite(std::string_view text) = 0;
  int putch(int code);
  void cputs(const char* text);
  int cprintf(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Keyboard: an extended key reads as 0, then its scan code.
  virtual bool kbhit() = 0;
  virtual int getch() = 0;
  static int toupper(int code);
  // The terminal is gone (hung up): every key from now on reads Esc, so a loop waiting
  // for some other key has to end by itself.
  virtual bool hungup() const = 0;

  // Speaker (below 19 Hz ignored), delay in milliseconds, the PC's time of day.
  virtual void sound(unsigned hertz) = 0;
  virtual void nosound() = 0;
  virtual void delay(unsigned milliseconds) = 0;
  virtual void gettime(TimeOfDay& time) = 0;

  // Standard output: while the screen is up it shows at the cursor, as on the PC.
  virtual void outtext(std::string_view text) = 0;
  int printout(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The screen is done: the terminal is given back, and standard output from here on is
  // the real one, so the program's last messages stay visible. Drawing after this is kept
  // in the model only, and no more input is read: getch with no key queued reads Esc.
  virtual void finish() = 0;
};

// The conio semantics over the screen model, once for every backend; a backend supplies
// the devices: keys, speaker, clock, and where standard output goes.
class ScreenConsole : public Console {
 public:
  void window(int left, int top, int right, int bottom) override;
  void clrscr() override;
  void gotoxy(int x, int y) override;
  int wherex() override;
  int wherey() override;
  void textcolor(int colour) override;
  void textbackground(int colour) override;
  void cwrite(std::string_view text) override;
  bool kbhit() override;
  int getch() override;
  bool hungup() const override { return hungup_; }
  void sound(unsigned hertz) override;
  void nosound() override;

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
