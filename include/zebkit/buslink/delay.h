// SPDX-License-Identifier: MIT
/// @file
/// The library's delay machinery: busy loops counted in units of at least 2 us,
/// calibrated against timer counter 0. Public so that a backend's timer and busy
/// loop can be measured with the very delays the library makes on it.
#pragma once

#include <cstdint>

#include "zebkit/export.h"
#include "zebkit/buslink/platform.h"

/// The bus library: the link layer of a ZEB bus master, the search and the selection.
namespace buslink ZEBKIT_EXPORT {

/// The delays of one platform, with their own calibration. Not thread-safe; the
/// platform is not owned and must outlive the object.
class Delays {
 public:
  /// Delays on `platform`, not yet calibrated.
  explicit Delays(Platform& platform) : platform_(&platform) {}

  /// Measures 2048 busy-loop iterations against the platform's counter 0, with
  /// interrupts masked, and sets the loop count from it (loopcountfor).
  void calibrate();
  /// Waits n units of at least 2 us each; calibrates first when the loop count is 0.
  void units(std::uint16_t n) {
    if (loopcount_ == 0) calibrate();
    if (n != 0) platform_->spin(std::uint64_t{n} * loopcount_);
  }
  /// Waits n times 1000 units.
  void thousands(std::uint16_t n) {
    if (loopcount_ == 0) calibrate();
    if (n != 0) platform_->spin(std::uint64_t{n} * 1000 * loopcount_);
  }
  /// Busy-loop iterations per unit: 0 until calibrated.
  std::uint16_t loopcount() const { return loopcount_; }
  /// The platform the delays run on.
  Platform& platform() const { return *platform_; }

 private:
  Platform* platform_;
  std::uint16_t loopcount_ = 0;
};

/// The loop count that calibration derives from `delta`, the counts counter 0 went down
/// during 2048 iterations; 0, a counter that does not count, gives the longest unit.
std::uint16_t loopcountfor(std::uint16_t delta);

/// @name On the default link
/// The same on the default link's platform (see buslink.h); with no platform bound, or a
/// link of other masters, they do nothing and the loop count stays 0.
///@{

/// Delays::calibrate on the default link.
void calibrate();
/// Delays::units on the default link.
void delayunits(std::uint16_t n);
/// Delays::thousands on the default link.
void delaythousands(std::uint16_t n);
/// Delays::loopcount of the default link, 0 without one.
std::uint16_t loopcount();
///@}

}  // namespace buslink
