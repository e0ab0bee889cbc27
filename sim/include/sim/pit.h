// SPDX-License-Identifier: MIT
// Counter 0 of the PC's interval timer as the start-up firmware runs it:
// mode 3 with a reload of 65536, so the count falls by two per 1.193182 MHz tick.
#pragma once

#include <cstdint>

#include "boundary/types.h"

namespace sim {

class Pit {
 public:
  Pit() { reset(); }
  void reset();
  // Port 43h. Only the counter-0 latch (00h) does anything; nobody reprograms the timer.
  void command(std::uint8_t value, std::int64_t ns);
  // Port 40h: low byte, then high byte, of the latched count or else the running one.
  std::uint8_t read(std::int64_t ns);
  static std::uint16_t countat(std::int64_t ns);

 private:
  bool latched_;
  std::uint16_t latch_;
  bool highnext_;
};

}  // namespace sim
