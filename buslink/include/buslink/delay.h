// SPDX-License-Identifier: MIT
// The library's delay machinery: busy loops counted in units of at least 2 us,
// calibrated against timer counter 0. Public so that a backend's timer and busy
// loop can be measured with the very delays the library makes on it.
#pragma once

#include <cstdint>

namespace buslink {

// Sets the loop count from the platform's counter 0.
void calibrate();
// n units; calibrates first when the loop count is 0.
void delayunits(std::uint16_t n);
// n times 1000 units.
void delaythousands(std::uint16_t n);
// Busy-loop iterations per unit: 0 until calibrated.
std::uint16_t loopcount();

}  // namespace buslink
