// SPDX-License-Identifier: MIT
#include "sim/pit.h"

namespace sim {

namespace {
constexpr std::int64_t inputhz = buslink::timerinputhz;
constexpr std::int64_t nspersecond = 1000000000;
}  // namespace

void Pit::reset() {
  latched_ = false;
  latch_ = 0;
  highnext_ = false;
}

std::uint16_t Pit::countat(std::int64_t ns) {
  // Split the product so that it cannot overflow for any run length.
  const std::int64_t ticks =
      (ns / nspersecond) * inputhz + (ns % nspersecond) * inputhz / nspersecond;
  return static_cast<std::uint16_t>(-(2 * (ticks & 0x7FFF)));
}

void Pit::command(std::uint8_t value, std::int64_t ns) {
  // Bits 7-6 select the counter, bits 5-4 = 00 is the latch command.
  if ((value & 0xF0) == 0x00 && !latched_) {
    latch_ = countat(ns);
    latched_ = true;
    highnext_ = false;
  }
}

std::uint8_t Pit::read(std::int64_t ns) {
  const std::uint16_t value = latched_ ? latch_ : countat(ns);
  if (!highnext_) {
    highnext_ = true;
    return static_cast<std::uint8_t>(value & 0xFF);
  }
  highnext_ = false;
  latched_ = false;
  return static_cast<std::uint8_t>(value >> 8);
}

}  // namespace sim
