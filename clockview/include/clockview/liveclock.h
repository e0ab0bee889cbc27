// SPDX-License-Identifier: MIT
// The button's clock on the memory screen, once a second, with its alarm notices and the
// tick of a running oscillator.
#pragma once

#include <cstdint>

namespace clockview {

// Status byte 200h AND 7 as the last readclock found it: RTF, ETF, CCF.
extern std::uint8_t alarmflags;

inline constexpr unsigned tickhertz = 5000;
inline constexpr unsigned tickms = 1;

// The register page into the page buffer, its alarm flags, the clock converted.
void readclock();
// The update the main loop runs when its tick falls due; writes in the working window.
void showclock();
// As at program start.
void resetliveclock();

}  // namespace clockview
