// SPDX-License-Identifier: MIT
// Counts as the buttons keep them in memory: 32 bits, least significant byte first.
// The device models in the simulator read their own, so that a wrong order here shows.
#pragma once

#include <cstdint>

namespace buslink {

constexpr std::uint32_t readcount(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

constexpr void writecount(std::uint8_t* bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace buslink
