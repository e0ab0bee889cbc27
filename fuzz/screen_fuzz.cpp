// SPDX-License-Identifier: MIT
// The conio screen model driven by random operations: windows, cursor moves, colours,
// direct and formatted output of random bytes, standard output, keys. Besides crashes it
// checks what must hold after every step: the cursor on the screen, the window valid, and
// direct output never touching a cell outside the window.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/testconsole.h"

namespace {

// Hands out the fuzz bytes front to back. Once they run out byte() gives 0, so a decoder that
// starts near the end still finishes. The bytes are not owned and must outlive the object.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  // A coordinate a little beyond the screen on both sides.
  int coordinate() { return static_cast<int>(byte() % 90) - 3; }
  // High byte first: FF FF FF FE gives -2, so colours, character codes and widths also get
  // negative and huge values.
  int number() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | byte();
    return static_cast<int>(v);
  }
  // Up to 300 bytes; a zero byte cuts a C string there, as it would on the PC.
  std::string text() {
    std::size_t length = byte();
    // The high bit selects longer texts: 05h asks for 5 bytes, 85h for 5 * 4 = 20.
    if (length & 0x80) length = (length & 0x7F) * 4;
    std::string result;
    // Without the empty() test a short input would be padded with zero bytes.
    for (std::size_t i = 0; i < length && !empty(); ++i) result += static_cast<char>(byte());
    return result;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

using Cells = std::array<std::array<console::Cell, console::screencolumns>, console::screenrows>;

// cell() takes the column first and counts from 1; the array is indexed by row first, from 0.
Cells snapshot(const console::Screen& s) {
  Cells cells;
  for (int r = 1; r <= console::screenrows; ++r)
    for (int c = 1; c <= console::screencolumns; ++c) cells[r - 1][c - 1] = s.cell(c, r);
  return cells;
}

// Aborting makes the fuzzer report the input. The window prints as left,top-right,bottom.
[[noreturn]] void fail(const char* what, const console::Screen& s) {
  const console::Rect w = s.currentwindow();
  std::fprintf(stderr, "%s: window %d,%d-%d,%d cursor %d,%d\n", what, w.left, w.top, w.right, w.bottom,
               s.cursorcolumn(), s.cursorrow());
  std::abort();
}

void check(const console::Screen& s) {
  const console::Rect w = s.currentwindow();
  if (w.left < 1 || w.top < 1 || w.right > console::screencolumns || w.bottom > console::screenrows ||
      w.left > w.right || w.top > w.bottom)
    fail("window off the screen", s);
  if (s.cursorcolumn() < 1 || s.cursorcolumn() > console::screencolumns || s.cursorrow() < 1 ||
      s.cursorrow() > console::screenrows)
    fail("cursor off the screen", s);
  // The cursor may be outside the window here, since standard output ignores it: at column 5 with
  // the window's left edge at 10, wherex must give -4.
  if (s.wherex() != s.cursorcolumn() - w.left + 1 || s.wherey() != s.cursorrow() - w.top + 1)
    fail("wherex/wherey not relative to the window", s);
}

// Direct output keeps to the window and leaves the cursor inside it.
template <typename Output>
void direct(console::TestConsole& con, Output output) {
  const console::Screen& s = con.model();
  // s refers to the live model, so the cells must be copied before output() runs.
  const Cells before = snapshot(s);
  const console::Rect w = s.currentwindow();
  const bool wrote = output();
  for (int r = 1; r <= console::screenrows; ++r)
    for (int c = 1; c <= console::screencolumns; ++c) {
      const bool inside = c >= w.left && c <= w.right && r >= w.top && r <= w.bottom;
      if (!inside && !(s.cell(c, r) == before[r - 1][c - 1])) fail("direct output outside the window", s);
    }
  // Output that wrote nothing may leave the cursor where standard output had put it, outside the
  // window, so the position counts only after a write.
  if (wrote && (s.cursorcolumn() < w.left || s.cursorcolumn() > w.right || s.cursorrow() < w.top ||
                s.cursorrow() > w.bottom))
    fail("direct output left the cursor outside the window", s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  console::TestConsole con;
  // Each turn takes at least the operation byte, so the loop ends.
  while (!in.empty()) {
    switch (in.byte() % 16) {
      case 0: {
        // Separate declarations read the bytes in a fixed order; as call arguments their order
        // would be unspecified, and a saved input could replay differently.
        const int left = in.coordinate(), top = in.coordinate(), right = in.coordinate(), bottom = in.coordinate();
        con.window(left, top, right, bottom);
        break;
      }
      case 1: {
        const int x = in.coordinate(), y = in.coordinate();
        con.gotoxy(x, y);
        break;
      }
      case 2:
        con.clrscr();
        break;
      case 3:
        con.textcolor(in.number());
        break;
      case 4:
        con.textbackground(in.number());
        break;
      case 5: {
        const std::string text = in.text();
        direct(con, [&] {
          con.cwrite(text);
          return !text.empty();
        });
        break;
      }
      case 6: {
        const int code = in.number();
        direct(con, [&] {
          con.putch(code);
          return true;
        });
        break;
      }
      case 7: {
        const std::string text = in.text();
        direct(con, [&] {
          con.cputs(text.c_str());
          // cputs stops at the first zero byte, so a text that starts with one is not empty yet
          // writes nothing.
          return text.c_str()[0] != '\0';
        });
        break;
      }
      case 8: {
        const std::string text = in.text();
        // The text goes through %s so that its percent signs are data, not conversions.
        direct(con, [&] { return con.cprintf("%s", text.c_str()) > 0; });
        break;
      }
      case 9: {
        const int code = in.byte();
        direct(con, [&] { return con.cprintf("%c%2.2X ", code, code) > 0; });
        break;
      }
      case 10: {
        // Widths past the formatter's small buffer.
        const int width = in.number() % 700;
        const int value = in.number();
        // A negative * width means left-justified at its absolute value, so -699 pads to 699 and
        // -699 / 3 to 233.
        direct(con, [&] { return con.cprintf("%*d|%-*d", width, value, width / 3, value) > 0; });
        break;
      }
      case 11: {
        const int precision = in.number() % 400;
        const std::string text = in.text();
        // A negative precision counts as none given, so the whole text is written.
        direct(con, [&] { return con.cprintf("%.*s%*s", precision, text.c_str(), precision / 2, "") > 0; });
        break;
      }
      case 12:
        // Standard output: the teletype over the whole screen.
        con.outtext(in.text());
        break;
      case 13: {
        const int width = in.number() % 700;
        const std::string text = in.text();
        // Not run through direct(), because standard output may write outside the window.
        con.printout("%*s%s", width, "", text.c_str());
        break;
      }
      case 14: {
        const int count = in.byte() + in.byte();
        for (int i = 0; i < count; ++i) con.presskeys({in.byte()});
        int read = 0;
        while (con.kbhit()) {
          con.getch();
          ++read;
        }
        // Each such turn empties the queue, so no key from an earlier one can raise read above
        // count. Reading fewer is accepted, as count can reach 510.
        if (read > console::KeyQueue::capacity || read > count) fail("more keys read than pressed", con.model());
        break;
      }
      case 15:
        (void)con.dump(in.byte() & 1);
        break;
    }
    // Runs after every operation, including those that bypass direct().
    check(con.model());
  }
  return 0;
}
