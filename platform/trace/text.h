// SPDX-License-Identifier: MIT
// How trace lines write bytes: two upper-case hex digits.
#pragma once

#include <cstdint>
#include <string>

#include "boundary/types.h"

namespace platform {

inline std::string hex(std::uint8_t value) {
  static constexpr char digits[] = "0123456789ABCDEF";
  return {digits[value >> 4], digits[value & 0x0F]};
}

inline std::string romhex(const buslink::RomData& rom) {
  std::string text;
  for (std::size_t i = 0; i < rom.size(); ++i) {
    if (i > 0) text += ' ';
    text += hex(rom[i]);
  }
  return text;
}

}  // namespace platform
