// SPDX-License-Identifier: MIT
// The boundary between the bus library and the machine it runs on.
#pragma once

#include <cstdint>

namespace buslink {

// What the library needs of a PC: its I/O ports (parallel registers, timer
// counter 0 at 40h/43h), the processor's interrupt flag, and one busy loop.
class Platform {
 public:
  virtual ~Platform() = default;
  virtual std::uint8_t in(std::uint16_t address) = 0;
  virtual void out(std::uint16_t address, std::uint8_t value) = 0;
  virtual bool interruptsenabled() = 0;
  virtual void maskinterrupts() = 0;
  virtual void unmaskinterrupts() = 0;
  // The one busy loop of the delay machinery: `iterations` decrement-and-branch steps.
  // A whole delay is one call, however many units it has.
  virtual void spin(std::uint64_t iterations) = 0;
};

// Binds the platform and puts every library field at its power-on value.
void startrun(Platform& platform);

}  // namespace buslink
