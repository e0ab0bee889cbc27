// SPDX-License-Identifier: MIT
#include "parport/hosttime.h"

#include <cerrno>
#include <ctime>
#include <fstream>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#define ZEBKIT_HAVE_TSC 1
#endif

namespace parport {

std::int64_t MonotonicClock::now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void MonotonicClock::sleepuntil(std::int64_t ns) {
  // An absolute deadline: a signal that cuts the sleep short changes nothing, and a
  // late wake-up is not added to the wait.
  timespec until{};
  until.tv_sec = static_cast<time_t>(ns / 1000000000);
  until.tv_nsec = static_cast<long>(ns % 1000000000);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

Clock& monotonicclock() {
  static MonotonicClock clock;
  return clock;
}

namespace {

#if ZEBKIT_HAVE_TSC
class TscClock final : public Clock {
 public:
  TscClock(std::uint64_t base, double nspertick) : base_(base), nspertick_(nspertick) {}
  std::int64_t now() override { return static_cast<std::int64_t>(static_cast<double>(__rdtsc() - base_) * nspertick_); }

 private:
  std::uint64_t base_;
  double nspertick_;
};

// The kernel picks the TSC as its clock source only once it found it constant
// and in step across processors; that is the test here too.
bool kerneltrusts() {
  std::ifstream in("/sys/devices/system/clocksource/clocksource0/current_clocksource");
  std::string name;
  return (in >> name) && name == "tsc";
}

// Counts TSC ticks over 2 ms of CLOCK_MONOTONIC. Each end is bracketed by two
// TSC reads; a bracket that came out wide (the process lost the CPU there) is
// measured again.
Clock* measuretsc() {
  MonotonicClock monotonic;
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::uint64_t a0 = __rdtsc();
    const std::int64_t m0 = monotonic.now();
    const std::uint64_t a1 = __rdtsc();
    while (monotonic.now() - m0 < 2'000'000) {
    }
    const std::uint64_t b0 = __rdtsc();
    const std::int64_t m1 = monotonic.now();
    const std::uint64_t b1 = __rdtsc();
    const double ticks = static_cast<double>(b0 + b1) / 2 - static_cast<double>(a0 + a1) / 2;
    if (ticks <= 0 || static_cast<double>((a1 - a0) + (b1 - b0)) > ticks / 10000) continue;
    static TscClock clock(a0, static_cast<double>(m1 - m0) / ticks);
    return &clock;
  }
  return nullptr;
}
#endif

}  // namespace

Clock& loopclock() {
#if ZEBKIT_HAVE_TSC
  static Clock* const chosen = kerneltrusts() ? measuretsc() : nullptr;
  if (chosen != nullptr) return *chosen;
#endif
  return monotonicclock();
}

HostTiming::HostTiming(Clock& timer, Clock& loop) : timer_(timer), loop_(loop), origin_(timer.now()) {}

// Between a timer read and a loop the process only makes a few calls, so inside
// a masked stretch a step there longer than `longeststep` is all time off the
// CPU, and counter 0 does not see any of it.
std::int64_t HostTiming::sample() {
  const std::int64_t now = loop_.now();
  if (!enabled_ && tracking_ && now - lastsample_ > longeststep) hidden_ += now - lastsample_;
  lastsample_ = now;
  tracking_ = !enabled_;
  return now;
}

std::int64_t HostTiming::countertime() {
  for (;;) {
    const std::int64_t before = sample();
    const std::int64_t now = timer_.now();
    if (enabled_ || loop_.now() - before <= longeststep) return now - origin_ - hidden_;
    // Masked, and the process lost the CPU around the read: the next sample
    // hides that time, and the read is made again.
  }
}

std::uint8_t HostTiming::in(std::uint16_t address) {
  if (address == buslink::timercounter0) return pit_.read(countertime());
  return 0xFF;
}

void HostTiming::out(std::uint16_t address, std::uint8_t value) {
  if (address == buslink::timercommand) pit_.command(value, countertime());
}

void HostTiming::spin(std::uint64_t iterations) {
  const std::int64_t target =
      (static_cast<std::int64_t>(iterations) * loopcostnumerator + loopcostdenominator - 1) / loopcostdenominator;
  std::int64_t last = sample();
  std::int64_t ran = 0;
  if (enabled_ && target >= sleepfrom) {
    // The loop below counts the sleep as waiting, whatever the timer clock made of it.
    timer_.sleepuntil(timer_.now() + target - spintail);
  }
  while (ran < target) {
    const std::int64_t now = loop_.now();
    const std::int64_t step = now - last;
    last = now;
    if (step > longeststep && !enabled_) {
      // Masked: the process was off the CPU, which a PC with interrupts masked
      // never is. Neither the loop nor counter 0 sees that time, so it can
      // neither cut a wait short nor skew the calibration.
      ran += longeststep;
      hidden_ += step - longeststep;
    } else {
      // Otherwise the loop runs to a deadline: time off the CPU has passed all
      // the same, and the wait is no shorter for it.
      ran += step;
    }
  }
  lastsample_ = last;
}

}  // namespace parport
