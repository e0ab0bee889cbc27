// SPDX-License-Identifier: MIT
// What a PC gives the bus library besides its printer ports, served on a Linux
// host: timer counter 0 at 40h/43h, the interrupt flag, and the busy loop.
#pragma once

#include <cstdint>

#include "boundary/pit.h"

namespace parport {

// Nanoseconds from some fixed origin.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t now() = 0;
  // Gives the CPU away until now() reaches `ns`, or less: the caller spins the rest.
  // A clock that cannot sleep returns at once.
  virtual void sleepuntil(std::int64_t ns) { (void)ns; }
};

class MonotonicClock final : public Clock {
 public:
  std::int64_t now() override;
  void sleepuntil(std::int64_t ns) override;
};

// Counter 0 of the hardware backends runs on this.
Clock& monotonicclock();

// What their busy loop reads: the processor's time-stamp counter scaled to ns
// where the kernel itself keeps time with it (a read costs about 10 ns and stays
// that cheap under load, where a vDSO clock read was seen to slow to 200-400 ns),
// and CLOCK_MONOTONIC elsewhere.
Clock& loopclock();

// One busy-loop iteration costs 2000/31 ns (64.5 ns). Calibration then measures
// about 315 counts for 2048 iterations, the middle of the band (306 to 325) that
// gives a loop count of 32, so one unit lasts 32 x 64.5 = 2064.5 ns. Reading
// counter 0 twice errs by under 4 counts, well inside the band, and time off
// the CPU is kept out of the measurement (see spin).
inline constexpr std::int64_t loopcostnumerator = 2000;
inline constexpr std::int64_t loopcostdenominator = 31;

// A step between two clock reads longer than this means the process was off the
// CPU (an interrupt, a preemption).
inline constexpr std::int64_t longeststep = 2000;

// A wait this long or longer outside a masked stretch (the mode switch's 40 ms)
// sleeps to its deadline less `spintail`, and spins only that last part, which
// covers the wake-up's lateness. Shorter waits, and every wait inside a masked
// stretch, spin from start to end.
inline constexpr std::int64_t sleepfrom = 1'000'000;
inline constexpr std::int64_t spintail = 200'000;

class HostTiming {
 public:
  // `timer` serves counter 0, `loop` paces the busy loop.
  HostTiming(Clock& timer, Clock& loop);
  explicit HostTiming(Clock& clock) : HostTiming(clock, clock) {}
  HostTiming(const HostTiming&) = delete;
  HostTiming& operator=(const HostTiming&) = delete;

  static bool serves(std::uint16_t address) { return address == buslink::timercounter0 || address == buslink::timercommand; }
  std::uint8_t in(std::uint16_t address);
  void out(std::uint16_t address, std::uint8_t value);

  // A Linux process cannot mask interrupts; the flag is kept for the library,
  // and inside a masked stretch time off the CPU is left out of the loop and
  // counter 0 alike, as if nothing had interrupted.
  bool interruptsenabled() const { return enabled_; }
  void maskinterrupts() { enabled_ = false; }
  void unmaskinterrupts() {
    enabled_ = true;
    tracking_ = false;
  }

  void spin(std::uint64_t iterations);

 private:
  std::int64_t countertime();
  std::int64_t sample();

  Clock& timer_;
  Clock& loop_;
  buslink::Pit pit_;
  std::int64_t origin_;
  std::int64_t hidden_ = 0;  // off-CPU time in masked loops, which counter 0 does not see
  bool enabled_ = true;
  bool tracking_ = false;         // a sample has been taken in the current masked stretch
  std::int64_t lastsample_ = 0;  // loop-clock time of the latest sample
};

}  // namespace parport
