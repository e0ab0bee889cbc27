// SPDX-License-Identifier: MIT
#include "console/console.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace console {

namespace {

// vsnprintf into a buffer of the right size; a %c of 0 stays in the text.
std::string format(const char* fmt, va_list args) {
  char small[256];
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(small, sizeof small, fmt, args);
  std::string text;
  if (length < 0) {
    va_end(again);
    return text;
  }
  if (static_cast<std::size_t>(length) < sizeof small) {
    text.assign(small, static_cast<std::size_t>(length));
  } else {
    text.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), fmt, again);
    text.resize(static_cast<std::size_t>(length));
  }
  va_end(again);
  return text;
}

}  // namespace

int Console::putch(int code) {
  const char c = static_cast<char>(code);
  cwrite(std::string_view(&c, 1));
  return code & 0xFF;
}

void Console::cputs(const char* text) { cwrite(text); }

int Console::cprintf(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const std::string text = format(fmt, args);
  va_end(args);
  cwrite(text);
  return static_cast<int>(text.size());
}

int Console::printout(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const std::string text = format(fmt, args);
  va_end(args);
  outtext(text);
  return static_cast<int>(text.size());
}

// The C locale's rule: only a to z change, whatever the host's locale says.
int Console::toupper(int code) { return code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code; }

void Console::cwrite(std::string_view text) {
  for (char c : text) {
    if (c == '\a') bell();
    screen_.put(static_cast<std::uint8_t>(c));
  }
}

bool Console::kbhit() {
  if (screen_.keys().empty()) pollkeys(false);
  return !screen_.keys().empty();
}

int Console::getch() {
  while (screen_.keys().empty()) pollkeys(true);
  return screen_.keys().pop();
}

// Below 19 Hz the timer's divisor would not fit 16 bits: the PC ignores such a tone.
void Console::sound(unsigned hertz) {
  if (hertz >= 19) tone(hertz);
}

}  // namespace console
