// SPDX-License-Identifier: MIT
// The library's delay machinery: busy loops counted in units of at least 2 us,
// calibrated against timer counter 0. Public so that a backend's timer and busy
// loop can be measured with the very delays the library makes on it.
#pragma once

#include <cstdint>

#include "boundary/platform.h"

namespace buslink {

// The delays of one platform, with their own calibration.
class Delays {
 public:
  explicit Delays(Platform& platform) : platform_(&platform) {}

  // Sets the loop count from the platform's counter 0.
  void calibrate();
  // n units; calibrates first when the loop count is 0.
  void units(std::uint16_t n) {
    if (loopcount_ == 0) calibrate();
    if (n != 0) platform_->spin(std::uint64_t{n} * loopcount_);
  }
  // n times 1000 units.
  void thousands(std::uint16_t n) {
    if (loopcount_ == 0) calibrate();
    if (n != 0) platform_->spin(std::uint64_t{n} * 1000 * loopcount_);
  }
  // Busy-loop iterations per unit: 0 until calibrated.
  std::uint16_t loopcount() const { return loopcount_; }
  Platform& platform() const { return *platform_; }

 private:
  Platform* platform_;
  std::uint16_t loopcount_ = 0;
};

// The loop count that calibration derives from a measured delta of counter 0.
std::uint16_t loopcountfor(std::uint16_t delta);

// The same on the default link's platform (see buslink.h); with no platform bound,
// or a link of other masters, they do nothing and the loop count stays 0.
void calibrate();
void delayunits(std::uint16_t n);
void delaythousands(std::uint16_t n);
std::uint16_t loopcount();

}  // namespace buslink
