// SPDX-License-Identifier: MIT
// Delay machinery: busy loops counted in units calibrated against timer counter 0.
#include "link.h"

namespace buslink {

namespace {
constexpr std::uint8_t latchcounter0 = 0x00;
}  // namespace

std::uint16_t readtimer() {
  Platform& p = *state.platform;
  p.out(timercommand, latchcounter0);
  const std::uint8_t low = p.in(timercounter0);
  const std::uint8_t high = p.in(timercounter0);
  return static_cast<std::uint16_t>(high * 256 + low);
}

std::uint16_t timerspan(std::uint16_t n) {
  const std::uint16_t t0 = readtimer();
  state.platform->spin(n);
  const std::uint16_t t1 = readtimer();
  return static_cast<std::uint16_t>(t0 - t1);  // counter 0 counts down
}

std::uint16_t loopcountfor(std::uint16_t delta) {
  if (delta == 0) return uncalibratedloopcount;
  const auto perus = static_cast<std::uint16_t>(calibrationcounts / delta + 1);
  return static_cast<std::uint16_t>(perus * 2);
}

void calibrate() {
  Platform& p = *state.platform;
  const bool wereenabled = p.interruptsenabled();
  p.maskinterrupts();
  const std::uint16_t a = timerspan(2049);
  const std::uint16_t b = timerspan(1);
  state.loopcount = loopcountfor(static_cast<std::uint16_t>(a - b));
  if (wereenabled) p.unmaskinterrupts();
}

void delayunits(std::uint16_t n) {
  if (state.loopcount == 0) calibrate();
  if (n != 0) state.platform->spin(std::uint64_t{n} * state.loopcount);
}

void delaythousands(std::uint16_t n) {
  if (state.loopcount == 0) calibrate();
  if (n != 0) state.platform->spin(std::uint64_t{n} * 1000 * state.loopcount);
}

std::uint16_t loopcount() { return state.loopcount; }

}  // namespace buslink
