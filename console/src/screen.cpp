// SPDX-License-Identifier: MIT
#include "console/screen.h"

#include <algorithm>

#include "console/cp437.h"

namespace console {

// The write slot is counted from the oldest code and wraps: with head_ at 250 and 10 codes queued,
// the next one goes to slot 4.
void KeyQueue::push(std::uint8_t code) {
  if (count_ == capacity) return;
  codes_[(head_ + count_) % capacity] = code;
  ++count_;
}

std::uint8_t KeyQueue::pop() {
  // The 0 given for an empty queue looks the same as the start of an extended key, so callers test
  // empty() first.
  if (count_ == 0) return 0;
  const std::uint8_t code = codes_[head_];
  head_ = (head_ + 1) % capacity;
  --count_;
  return code;
}

void Screen::reset() {
  attribute_ = 0x07;
  own_ = ownforeground | ownbackground;
  // blank() reads attribute_ and own_, so both have to be set before the cells are filled.
  for (auto& row : cells_) row.fill(blank());
  window_ = {1, 1, screencolumns, screenrows};
  column_ = row_ = 1;
  keys_.clear();
}

void Screen::window(int left, int top, int right, int bottom) {
  // A rejected window changes nothing, not even the cursor; an accepted one homes the cursor but
  // leaves the cells as they are.
  if (left < 1 || top < 1 || right > screencolumns || bottom > screenrows || left > right ||
      top > bottom) {
    return;
  }
  window_ = {left, top, right, bottom};
  column_ = left;
  row_ = top;
}

void Screen::clear() {
  for (int r = window_.top; r <= window_.bottom; ++r) {
    for (int c = window_.left; c <= window_.right; ++c) cells_[r - 1][c - 1] = blank();
  }
  column_ = window_.left;
  row_ = window_.top;
}

void Screen::gotoxy(int x, int y) {
  // Limits are the window's size, not the screen's: in a window over columns 10 to 20, x may be 1
  // to 11, and 11 lands on screen column 20.
  if (x < 1 || y < 1 || x > window_.right - window_.left + 1 ||
      y > window_.bottom - window_.top + 1) {
    return;
  }
  column_ = window_.left + x - 1;
  row_ = window_.top + y - 1;
}

void Screen::textcolor(int colour) {
  // Only the low four bits count, so 30 acts as 14. Clearing the own bit makes this half an
  // explicit colour until reset().
  attribute_ = static_cast<std::uint8_t>((attribute_ & 0xF0) | (colour & 0x0F));
  own_ &= static_cast<std::uint8_t>(~ownforeground);
}

void Screen::textbackground(int colour) {
  // Three bits are kept, so background 9 becomes 1, and 07h with background 1 becomes 17h.
  attribute_ = static_cast<std::uint8_t>((attribute_ & 0x0F) | ((colour & 0x07) << 4));
  own_ &= static_cast<std::uint8_t>(~ownbackground);
}

// Standard output may have left the cursor outside the window; direct output starts inside it.
void Screen::intowindow() {
  column_ = std::clamp(column_, window_.left, window_.right);
  row_ = std::clamp(row_, window_.top, window_.bottom);
}

void Screen::scroll() {
  // Index r is the row below screen row r, so each row is read before it is overwritten. A one-row
  // window skips the loop and is only blanked.
  for (int r = window_.top; r < window_.bottom; ++r) {
    std::copy(cells_[r].begin() + window_.left - 1, cells_[r].begin() + window_.right,
              cells_[r - 1].begin() + window_.left - 1);
  }
  std::fill(cells_[window_.bottom - 1].begin() + window_.left - 1,
            cells_[window_.bottom - 1].begin() + window_.right, blank());
}

void Screen::linefeed() {
  if (++row_ > window_.bottom) {
    scroll();
    row_ = window_.bottom;
  }
}

void Screen::advance() {
  // The wrap comes right after the last column is filled, so a character in the window's bottom
  // right corner scrolls at once.
  if (++column_ > window_.right) {
    column_ = window_.left;
    linefeed();
  }
}

void Screen::put(std::uint8_t code) {
  intowindow();
  switch (code) {
    case 0x07:
      break;
    case 0x08:
      if (column_ > window_.left) --column_;
      break;
    case 0x0A:
      // The column stays put; starting a new line at the left edge takes 0Dh as well.
      linefeed();
      break;
    case 0x0D:
      column_ = window_.left;
      break;
    default:
      cells_[row_ - 1][column_ - 1] = Cell{code, attribute_, own_};
      advance();
      break;
  }
}

void Screen::put(std::string_view text) {
  for (char c : text) put(static_cast<std::uint8_t>(c));
}

void Screen::teletype(std::string_view text) {
  // Unlike linefeed(), this returns to column 1 and scrolls all 25 rows, whatever the window.
  auto newline = [this] {
    column_ = 1;
    if (++row_ > screenrows) {
      // The teletype fills the new bottom row in the colours found at the cursor.
      Cell fill = cells_[screenrows - 1][0];
      fill.code = ' ';
      std::copy(cells_.begin() + 1, cells_.end(), cells_.begin());
      cells_[screenrows - 1].fill(fill);
      row_ = screenrows;
    }
  };
  for (char ch : text) {
    const auto code = static_cast<std::uint8_t>(ch);
    column_ = std::clamp(column_, 1, screencolumns);
    row_ = std::clamp(row_, 1, screenrows);
    switch (code) {
      case 0x07:
        break;
      case 0x08:
        if (column_ > 1) --column_;
        break;
      case 0x0A:
        newline();
        break;
      case 0x0D:
        column_ = 1;
        break;
      default:
        cells_[row_ - 1][column_ - 1].code = code;
        if (++column_ > screencolumns) newline();
        break;
    }
  }
}

// The row must be 1 to 25, since it indexes the cells directly.
std::string Screen::rowbytes(int row) const {
  std::string bytes;
  for (const Cell& c : cells_[row - 1]) bytes += static_cast<char>(c.code);
  return bytes;
}

std::string Screen::rowtext(int row) const {
  std::string text;
  for (const Cell& c : cells_[row - 1]) appendutf8(text, c.code);
  return text;
}

std::string attributetext(const Cell& cell) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string text(2, '.');
  // Each half is decided separately: 1Eh gives "1E", or ".E" while the background is still the
  // terminal's own.
  if (!(cell.own & ownbackground)) text[0] = hex[cell.attribute >> 4];
  if (!(cell.own & ownforeground)) text[1] = hex[cell.attribute & 0x0F];
  return text;
}

std::string Screen::rowattributes(int row) const {
  std::string text;
  for (const Cell& c : cells_[row - 1]) text += attributetext(c);
  return text;
}

std::string Screen::dump(bool attributes) const {
  std::string text;
  for (int r = 1; r <= screenrows; ++r) {
    text += rowtext(r);
    text += '\n';
    if (attributes) {
      text += rowattributes(r);
      text += '\n';
    }
  }
  return text;
}

}  // namespace console
