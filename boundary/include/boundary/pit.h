// SPDX-License-Identifier: MIT
// Counter 0 of the PC's interval timer as the start-up firmware runs it: mode 3 with a
// reload of 65536, so the count falls by two per 1.193182 MHz tick. Both machines the
// library runs on serve it from their own clock: the simulator from bus time, the host
// backends from CLOCK_MONOTONIC.
#pragma once

#include <cstdint>

#include "zebkit/buslink/types.h"

namespace buslink {

class Pit {
 public:
  Pit() { reset(); }
  void reset() {
    latched_ = false;
    latch_ = 0;
    highnext_ = false;
  }

  // Port 43h. Only the counter-0 latch (00h) does anything; nobody reprograms the timer.
  void command(std::uint8_t value, std::int64_t ns) {
    // Bits 7-6 select the counter, bits 5-4 = 00 is the latch command.
    if ((value & 0xF0) == 0x00 && !latched_) {
      latch_ = countat(ns);
      latched_ = true;
      highnext_ = false;
    }
  }

  // Port 40h: low byte, then high byte, of the latched count or else the running one.
  std::uint8_t read(std::int64_t ns) {
    const std::uint16_t value = latched_ ? latch_ : countat(ns);
    if (!highnext_) {
      highnext_ = true;
      return static_cast<std::uint8_t>(value & 0xFF);
    }
    highnext_ = false;
    latched_ = false;
    return static_cast<std::uint8_t>(value >> 8);
  }

  static std::uint16_t countat(std::int64_t ns) {
    constexpr std::int64_t nspersecond = 1000000000;
    // Split the product so that it cannot overflow for any run length.
    const std::int64_t ticks =
        (ns / nspersecond) * timerinputhz + (ns % nspersecond) * timerinputhz / nspersecond;
    return static_cast<std::uint16_t>(-(2 * (ticks & 0x7FFF)));
  }

 private:
  bool latched_;
  std::uint16_t latch_;
  bool highnext_;
};

}  // namespace buslink
