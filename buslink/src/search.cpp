// SPDX-License-Identifier: MIT
// Device search and selection over the adapter link layer.
#include "link.h"

namespace buslink {

namespace {

// Bit position i (1 to 64) is bit (i-1) mod 8 of byte (i-1) div 8.
std::uint8_t rombit(int position) {
  return (state.rom[(position - 1) / 8] >> ((position - 1) % 8)) & 1;
}

void setrombit(int position, std::uint8_t bit) {
  std::uint8_t& byte = state.rom[(position - 1) / 8];
  const auto mask = static_cast<std::uint8_t>(1u << ((position - 1) % 8));
  byte = bit ? static_cast<std::uint8_t>(byte | mask) : static_cast<std::uint8_t>(byte & ~mask);
}

}  // namespace

SearchPass searchpass() {
  const std::uint8_t start = state.lastdiscrepancy;
  if (!busreset()) return SearchPass::none;
  (void)rawbyte(searchromcommand);
  for (int i = 1; i <= 64; ++i) {
    const std::uint8_t previous = rombit(i);
    const std::uint8_t x = xferbit(1);
    const std::uint8_t y = xferbit(1);
    std::uint8_t direction;
    const bool nobody = x == 1 && y == 1;
    if (nobody) {
      direction = 0;
    } else if (x == 0 && y == 0) {
      if (i < start) direction = previous;
      else direction = i == start ? 1 : 0;
      if (direction == 0) state.lastdiscrepancy = static_cast<std::uint8_t>(i);
    } else {
      direction = x;
    }
    setrombit(i, direction);
    (void)xferbit(direction);
    if (nobody) return SearchPass::none;
  }
  return state.lastdiscrepancy == start ? SearchPass::foundlast : SearchPass::found;
}

Truth searchnext() {
  if (!state.portvalid) return 0;
  if (state.lastdevice) {
    state.lastdevice = 0;
    state.lastdiscrepancy = 0;
    return 0;
  }
  const SearchPass found = searchpass();
  if (found == SearchPass::none) return 0;
  if (found == SearchPass::foundlast) state.lastdevice = 1;
  if (state.rom[0] == 0x00) return 0;
  state.selected = 1;
  return 1;
}

Truth searchfirst() {
  state.lastdevice = 0;
  state.lastdiscrepancy = 0;
  return searchnext();
}

Truth selectdevice() {
  state.selected = 0;
  if (!busreset()) return 0;
  (void)rawbyte(searchromcommand);
  for (int j = 0; j < 8; ++j) {
    for (int k = 0; k < 8; ++k) {
      const std::uint8_t first = xferbit(1);
      const std::uint8_t second = xferbit(1);
      if (first == 1 && second == 1) return 0;
      (void)xferbit(static_cast<std::uint8_t>((state.rom[j] >> k) & 1));
    }
  }
  state.selected = 1;
  return 1;
}

std::uint8_t xferbyte(std::uint8_t value) {
  if (state.portvalid && state.selected) return rawbyte(value);
  return value;
}

const RomData& romimage() { return state.rom; }

Truth zebcheck() { return 1; }

}  // namespace buslink
