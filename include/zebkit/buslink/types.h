// SPDX-License-Identifier: MIT
/// @file
/// What both sides of the boundary name: a device's ROM data, the printer ports and
/// their addresses, the PC timer's ports, and the ROM commands every device answers.
#pragma once

#include <array>
#include <cstdint>

#include "zebkit/export.h"

/// The bus library: the link layer of a ZEB bus master, the search and the selection.
namespace buslink ZEBKIT_EXPORT {

/// A device's ROM data: byte 0 family code, bytes 1-6 serial number, byte 7 check byte
/// (never verified).
using RomData = std::array<std::uint8_t, 8>;

/// A printer port: 1 to 3 for LPT1 to LPT3.
using PortNumber = std::uint8_t;

/// Base addresses of LPT1 to LPT3.
inline constexpr std::uint16_t porttable[3] = {0x378, 0x278, 0x3BC};

/// @name The interval timer
/// Counter 0 and the command register, and the rate its counters count down at
/// (14.31818 MHz / 12).
///@{
inline constexpr std::uint16_t timercounter0 = 0x40;   ///< counter 0's data port
inline constexpr std::uint16_t timercommand = 0x43;    ///< the command register
inline constexpr std::int64_t timerinputhz = 1193182;  ///< counts per second
///@}

/// @name ROM commands
/// The first byte after a reset, which every device answers.
///@{
inline constexpr std::uint8_t searchromcommand = 0xF0;      ///< search, one ROM bit at a time
inline constexpr std::uint8_t matchromcommand = 0x55;       ///< the 64 ROM bits that select one device
inline constexpr std::uint8_t skipromcommand = 0xCC;        ///< every device at once
inline constexpr std::uint8_t readromcommand = 0x33;        ///< the ROM of the only device
inline constexpr std::uint8_t overdriveskipcommand = 0x3C;  ///< skip, and every device to overdrive
///@}

}  // namespace buslink
