// SPDX-License-Identifier: MIT
// How trace lines write bytes: two upper-case hex digits.
#pragma once

#include <cstdint>
#include <string>

#include "zebkit/buslink/types.h"

namespace trace {

inline std::string hex(std::uint8_t value) {
  static constexpr char digits[] = "0123456789ABCDEF";
  return {digits[value >> 4], digits[value & 0x0F]};
}

}  // namespace trace
