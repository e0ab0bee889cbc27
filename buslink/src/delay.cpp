// SPDX-License-Identifier: MIT
// Delay machinery: busy loops counted in units calibrated against timer counter 0.
#include "zebkit/buslink/delay.h"

#include "zebkit/buslink/types.h"

namespace buslink {

namespace {

constexpr std::uint8_t latchcounter0 = 0x00;
constexpr std::uint16_t calibrationcounts = 0x1318;  // 2048 us in counter-0 counts
// A timer that does not count tells nothing about the loop: take the longest unit.
constexpr std::uint16_t uncalibratedloopcount = (calibrationcounts + 1) * 2;

std::uint16_t readtimer(Platform& p) {
  p.out(timercommand, latchcounter0);
  const std::uint8_t low = p.in(timercounter0);
  const std::uint8_t high = p.in(timercounter0);
  return static_cast<std::uint16_t>(high * 256 + low);
}

std::uint16_t timerspan(Platform& p, std::uint16_t n) {
  const std::uint16_t t0 = readtimer(p);
  p.spin(n);
  const std::uint16_t t1 = readtimer(p);
  return static_cast<std::uint16_t>(t0 - t1);  // counter 0 counts down
}

}  // namespace

std::uint16_t loopcountfor(std::uint16_t delta) {
  if (delta == 0) return uncalibratedloopcount;
  const auto perus = static_cast<std::uint16_t>(calibrationcounts / delta + 1);
  return static_cast<std::uint16_t>(perus * 2);
}

void Delays::calibrate() {
  Platform& p = *platform_;
  const bool wereenabled = p.interruptsenabled();
  p.maskinterrupts();
  const std::uint16_t a = timerspan(p, 2049);
  const std::uint16_t b = timerspan(p, 1);
  loopcount_ = loopcountfor(static_cast<std::uint16_t>(a - b));
  if (wereenabled) p.unmaskinterrupts();
}

}  // namespace buslink
