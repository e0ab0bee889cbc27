// SPDX-License-Identifier: MIT
#include "keymap.h"

#include <curses.h>

#include "console/cp437.h"

namespace console {

namespace {

// PC keyboard scan codes.
constexpr std::uint8_t letterscan[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,  // a-m
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // n-z
};

constexpr std::uint8_t esc = 0x1B;

// The scan code that an extended key sends after its 0, or 0 for a key the PC lacks.
std::uint8_t extendedscan(std::uint32_t key) {
  switch (key) {
    case KEY_UP: return 0x48;
    case KEY_DOWN: return 0x50;
    case KEY_LEFT: return 0x4B;
    case KEY_RIGHT: return 0x4D;
    case KEY_PPAGE: case KEY_A3: return 0x49;
    case KEY_NPAGE: case KEY_C3: return 0x51;
    case KEY_HOME: case KEY_A1: return 0x47;
    case KEY_END: case KEY_C1: return 0x4F;
    case KEY_B2: return 0x4C;
    case KEY_IC: return 0x52;
    case KEY_DC: return 0x53;
    case KEY_BTAB: return 0x0F;
    case KEY_F(11): return 0x85;
    case KEY_F(12): return 0x86;
    case KEY_F(23): return 0x87;
    case KEY_F(24): return 0x88;
    default: break;
  }
  if (key >= static_cast<std::uint32_t>(KEY_F(1)) && key <= static_cast<std::uint32_t>(KEY_F(10))) {
    return static_cast<std::uint8_t>(0x3B + key - KEY_F(1));
  }
  // Shift-F1 to Shift-F10.
  if (key >= static_cast<std::uint32_t>(KEY_F(13)) && key <= static_cast<std::uint32_t>(KEY_F(22))) {
    return static_cast<std::uint8_t>(0x54 + key - KEY_F(13));
  }
  return 0;
}

void extended(KeyQueue& keys, std::uint8_t scan) {
  keys.push(0);
  keys.push(scan);
}

void keycode(std::uint32_t key, KeyQueue& keys) {
  switch (key) {
    case KEY_BACKSPACE: keys.push(0x08); return;
    case KEY_ENTER: keys.push(0x0D); return;
    default: break;
  }
  if (const std::uint8_t scan = extendedscan(key)) extended(keys, scan);
}

void character(std::uint32_t c, KeyQueue& keys, bool metahighbit) {
  switch (c) {
    case 0x00: extended(keys, 0x03); return;  // Ctrl-@
    case 0x08: case 0x7F: keys.push(0x08); return;  // both Backspace codes
    case 0x0D: keys.push(0x0D); return;  // Enter; Ctrl-J (0Ah) is typed as it is
    default: break;
  }
  if (c < 0x80) {
    keys.push(static_cast<std::uint8_t>(c));
    return;
  }
  if (metahighbit && c < 0x100) {
    const std::uint32_t low = c & 0x7F;
    if ((low >= 'a' && low <= 'z') || (low >= 'A' && low <= 'Z')) {
      extended(keys, altscancode(low));
      return;
    }
  }
  // Typed characters of the PC's character set arrive as its codes; others have no key.
  if (const int code = cp437byte(c); code >= 0x80) keys.push(static_cast<std::uint8_t>(code));
}

bool isescape(const TermInput& in) { return !in.keycode && in.value == esc; }

}  // namespace

std::uint8_t altscancode(std::uint32_t c) {
  if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
  if (c >= 'a' && c <= 'z') return letterscan[c - 'a'];
  if (c == '0') return 0x81;
  if (c >= '1' && c <= '9') return static_cast<std::uint8_t>(0x78 + c - '1');
  return 0;
}

void decodeinput(std::span<const TermInput> burst, KeyQueue& keys, bool metahighbit) {
  for (std::size_t i = 0; i < burst.size(); ++i) {
    const TermInput& in = burst[i];
    if (in.keycode) {
      keycode(in.value, keys);
      continue;
    }
    if (!isescape(in)) {
      character(in.value, keys, metahighbit);
      continue;
    }
    if (i + 1 == burst.size() || burst[i + 1].keycode || isescape(burst[i + 1])) {
      keys.push(esc);  // a lone Esc; a key after it is taken on its own
      continue;
    }
    const std::uint32_t next = burst[i + 1].value;
    if ((next == '[' || next == 'O') && i + 2 < burst.size()) {
      // A sequence the terminal description does not list: drop it rather than type it.
      i += 2;
      if (next == '[') {
        while (i < burst.size() && !(burst[i].value >= 0x40 && burst[i].value <= 0x7E)) {
          if (burst[i].keycode) {
            --i;  // a key in the middle ends the sequence and is taken
            break;
          }
          ++i;
        }
      }
    } else if (const std::uint8_t scan = altscancode(next)) {
      extended(keys, scan);
      ++i;
    } else {
      keys.push(esc);
    }
  }
}

}  // namespace console
