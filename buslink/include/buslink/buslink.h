// SPDX-License-Identifier: MIT
// The bus library: adapter link layer, delays, device search and selection.
#pragma once

#include <array>
#include <cstdint>

#include "buslink/platform.h"

namespace buslink {

// One byte truth value: 1 true, 0 false.
using Truth = std::uint8_t;

// Byte 0 family code, bytes 1-6 serial number, byte 7 check byte (never verified).
using RomData = std::array<std::uint8_t, 8>;

// 1 to 3 for LPT1 to LPT3.
using PortNumber = std::uint8_t;

inline constexpr std::uint16_t porttable[3] = {0x378, 0x278, 0x3BC};

// Adapter link layer.
Truth portselect(PortNumber port);
Truth portok();
Truth keyopen();
Truth keyclose();
Truth busreset();
std::uint8_t xferbit(std::uint8_t bit);
std::uint8_t rawbyte(std::uint8_t value);
Truth overdriveon();
Truth overdriveoff();

// Search and selection.
Truth zebcheck();
Truth searchfirst();
Truth searchnext();
Truth selectdevice();
std::uint8_t xferbyte(std::uint8_t value);
// The library's own ROM buffer: it changes with every search pass.
const RomData& romimage();

}  // namespace buslink
