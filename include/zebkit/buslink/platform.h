// SPDX-License-Identifier: MIT
/// @file
/// The boundary between the bus library and the machine it runs on: what a KT8030 link needs
/// of a PC. A program of one's own gives one to buslink::Link (or startrun) to drive an
/// adapter through I/O of its own making; zebkit's backends are Platforms too.
#pragma once

#include <cstdint>

#include "zebkit/export.h"

namespace buslink ZEBKIT_EXPORT {

/// What the library needs of a PC: its I/O ports (parallel registers, timer
/// counter 0 at 40h/43h), the processor's interrupt flag, and one busy loop.
class Platform {
 public:
  virtual ~Platform() = default;
  /// The byte an input from I/O port `address` reads.
  virtual std::uint8_t in(std::uint16_t address) = 0;
  /// Writes `value` to I/O port `address`.
  virtual void out(std::uint16_t address, std::uint8_t value) = 0;
  /// Whether the processor's interrupt flag is set.
  virtual bool interruptsenabled() = 0;
  /// Clears the interrupt flag, for a timed section.
  virtual void maskinterrupts() = 0;
  /// Sets the interrupt flag again.
  virtual void unmaskinterrupts() = 0;
  /// The one busy loop of the delay machinery: `iterations` decrement-and-branch steps.
  /// A whole delay is one call, however many units it has.
  virtual void spin(std::uint64_t iterations) = 0;
};

/// Binds the platform and puts every library field at its power-on value: a KT8030 link
/// of the library's own over `platform` becomes the plain functions' default link.
void startrun(Platform& platform);

}  // namespace buslink
