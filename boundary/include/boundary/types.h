// SPDX-License-Identifier: MIT
// What both sides of the boundary name: a device's ROM data, the printer ports and
// their addresses, the PC timer's ports, and the ROM commands every device answers.
#pragma once

#include <array>
#include <cstdint>

namespace buslink {

// Byte 0 family code, bytes 1-6 serial number, byte 7 check byte (never verified).
using RomData = std::array<std::uint8_t, 8>;

// 1 to 3 for LPT1 to LPT3.
using PortNumber = std::uint8_t;

// Base addresses of LPT1 to LPT3.
inline constexpr std::uint16_t porttable[3] = {0x378, 0x278, 0x3BC};

// The interval timer: counter 0 and the command register, and the rate its counters
// count down at (14.31818 MHz / 12).
inline constexpr std::uint16_t timercounter0 = 0x40;
inline constexpr std::uint16_t timercommand = 0x43;
inline constexpr std::int64_t timerinputhz = 1193182;

// ROM commands, the first byte after a reset.
inline constexpr std::uint8_t searchromcommand = 0xF0;
inline constexpr std::uint8_t matchromcommand = 0x55;
inline constexpr std::uint8_t skipromcommand = 0xCC;
inline constexpr std::uint8_t readromcommand = 0x33;
inline constexpr std::uint8_t overdriveskipcommand = 0x3C;

}  // namespace buslink
