// SPDX-License-Identifier: MIT
// The PC's 80 x 25 colour text screen as conio drives it: cells, text window, cursor,
// colours, direct output and the keyboard queue. Both console backends draw from this.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace console {

inline constexpr int screencolumns = 80;
inline constexpr int screenrows = 25;

// Bits of Cell::own: this half of the colours is the terminal's own, as at program start.
inline constexpr std::uint8_t ownforeground = 1;
inline constexpr std::uint8_t ownbackground = 2;

struct Cell {
  std::uint8_t code = ' ';     // code-page-437 byte
  std::uint8_t attribute = 0x07;  // background x 16 + text colour
  std::uint8_t own = ownforeground | ownbackground;
  bool operator==(const Cell&) const = default;
};

// The BIOS keyboard buffer: PC key codes, an extended key as 0 then its scan code.
class KeyQueue {
 public:
  static constexpr int capacity = 256;
  bool empty() const { return count_ == 0; }
  int size() const { return count_; }
  // A full queue drops the code, as the PC's buffer does.
  void push(std::uint8_t code);
  std::uint8_t pop();
  void clear() { head_ = count_ = 0; }

 private:
  std::array<std::uint8_t, capacity> codes_{};
  int head_ = 0;
  int count_ = 0;
};

struct Rect {
  int left, top, right, bottom;
};

class Screen {
 public:
  Screen() { reset(); }
  // The screen as at program start: blank in the terminal's colours, whole-screen window.
  void reset();

  // Positions are (column, row) from 1, relative to the window, unless noted.
  void window(int left, int top, int right, int bottom);
  void clear();
  void gotoxy(int x, int y);
  int wherex() const { return column_ - window_.left + 1; }
  int wherey() const { return row_ - window_.top + 1; }
  void textcolor(int colour);
  void textbackground(int colour);
  // Direct output of one code. 07h only leaves the cursor; the console sounds the bell.
  void put(std::uint8_t code);
  void put(std::string_view text);
  // Standard output on the PC: the teletype at the cursor over the whole screen, keeping
  // each cell's colours; a line end is CR LF as a text stream writes it.
  void teletype(std::string_view text);

  // Screen positions from 1.
  const Cell& cell(int column, int row) const { return cells_[row - 1][column - 1]; }
  int cursorcolumn() const { return column_; }
  int cursorrow() const { return row_; }
  Rect currentwindow() const { return window_; }
  std::uint8_t attribute() const { return attribute_; }
  std::uint8_t own() const { return own_; }

  KeyQueue& keys() { return keys_; }
  const KeyQueue& keys() const { return keys_; }

  // One screen row as code-page-437 bytes, or as UTF-8 glyphs.
  std::string rowbytes(int row) const;
  std::string rowtext(int row) const;
  // One row's colours, two characters a cell: background and text colour in hex, '.' for
  // the terminal's own ("1E" yellow on blue, ".." as at start).
  std::string rowattributes(int row) const;
  // All 25 rows as UTF-8 lines; with attributes each row is followed by its colours.
  std::string dump(bool attributes = false) const;

 private:
  void advance();
  void linefeed();
  void scroll();
  void intowindow();
  Cell blank() const { return Cell{' ', attribute_, own_}; }

  std::array<std::array<Cell, screencolumns>, screenrows> cells_;
  Rect window_;
  int column_, row_;  // screen terms
  std::uint8_t attribute_;
  std::uint8_t own_;
  KeyQueue keys_;
};

std::string attributetext(const Cell& cell);

}  // namespace console
