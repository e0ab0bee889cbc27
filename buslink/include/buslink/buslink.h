// SPDX-License-Identifier: MIT
// The bus library: adapter link layer, delays, device search and selection.
#pragma once

#include <cstdint>

#include "boundary/platform.h"
#include "boundary/types.h"

namespace buslink {

// One byte truth value: 1 true, 0 false.
using Truth = std::uint8_t;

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
