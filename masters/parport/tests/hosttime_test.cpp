// SPDX-License-Identifier: MIT
#include "parport/hosttime.h"

#include <gtest/gtest.h>

#include "parport/testing/fakeclock.h"
#include "zebkit/buslink.h"
#include "zebkit/buslink/delay.h"

namespace {

using parport::HostTiming;
using parport::testing::FakeClock;

constexpr double nspertick = 1e9 / 1193182.0;

std::uint16_t latchedcount(HostTiming& timing) {
  timing.out(0x43, 0x00);
  const std::uint8_t low = timing.in(0x40);
  const std::uint8_t high = timing.in(0x40);
  return static_cast<std::uint16_t>(high << 8 | low);
}

// Ticks of the 1.193182 MHz input clock since the timing began, as whole ns from its origin.
std::int64_t attick(std::int64_t ticks) { return static_cast<std::int64_t>(ticks * nspertick) + 1; }

TEST(HostTimer, CountFallsByTwoPerTickAndWrapsAt65536) {
  struct Case {
    std::int64_t ticks;
    std::uint16_t count;
  };
  for (const Case c : {Case{0, 0}, Case{1, 65534}, Case{2, 65532}, Case{100, 65336}, Case{32767, 2},
                       Case{32768, 0}, Case{32769, 65534}, Case{1193182, 0x10000 - (2 * 1193182) % 0x10000}}) {
    FakeClock clock;
    HostTiming timing(clock);
    clock.advance(attick(c.ticks));
    EXPECT_EQ(latchedcount(timing), c.count) << c.ticks << " ticks";
  }
}

TEST(HostTimer, LatchHoldsTheCountAndGivesLowByteThenHigh) {
  FakeClock clock;
  HostTiming timing(clock);
  clock.advance(attick(0x1234));  // count 10000h - 2468h = DB98h
  timing.out(0x43, 0x00);
  clock.advance(attick(500));     // the latched value must not follow
  EXPECT_EQ(timing.in(0x40), 0x98);
  clock.advance(attick(500));
  EXPECT_EQ(timing.in(0x40), 0xDB);
  // Both bytes read: the next latch takes the count as it is now.
  EXPECT_EQ(latchedcount(timing), static_cast<std::uint16_t>(-2 * (0x1234 + 1000)));
}

// Just the host timing behind the library, as the hardware backends have it.
class TimingOnly final : public buslink::Platform {
 public:
  explicit TimingOnly(parport::Clock& clock) : timing(clock) {}
  std::uint8_t in(std::uint16_t address) override { return timing.in(address); }
  void out(std::uint16_t address, std::uint8_t value) override { timing.out(address, value); }
  bool interruptsenabled() override { return timing.interruptsenabled(); }
  void maskinterrupts() override { timing.maskinterrupts(); }
  void unmaskinterrupts() override { timing.unmaskinterrupts(); }
  void spin(std::uint64_t iterations) override { timing.spin(iterations); }
  HostTiming timing;
};

// How long one delay unit lasts after the library's own calibration.
std::int64_t unitlength(FakeClock& clock) {
  const std::int64_t before = clock.time();
  buslink::delayunits(1);
  return clock.time() - before;
}

TEST(HostDelay, CalibratesToUnitsOfTwoToTwoPointTwoMicroseconds) {
  // The cost of one clock read ranges from a fast vDSO read to a slow fallback.
  for (const std::int64_t perread : {1, 10, 30, 60, 100}) {
    FakeClock clock(perread);
    TimingOnly host(clock);
    buslink::startrun(host);
    buslink::calibrate();
    EXPECT_EQ(buslink::loopcount(), 32) << perread << " ns per clock read";
    const std::int64_t unit = unitlength(clock);
    EXPECT_GE(unit, 2000) << perread << " ns per clock read";
    EXPECT_LE(unit, 2200) << perread << " ns per clock read";
  }
}

TEST(HostDelay, TimeOffTheCpuAnywhereInTheCalibrationLeavesTheLoopCountAsItIs) {
  // How many clock reads one calibration makes.
  std::uint64_t reads = 0;
  {
    FakeClock clock(100);
    TimingOnly host(clock);
    buslink::startrun(host);
    const std::uint64_t before = clock.reads();
    buslink::calibrate();
    reads = clock.reads() - before;
  }
  // A preemption after each of them in turn: in a loop, in a timer read, between the two.
  for (std::uint64_t read = 1; read <= reads; ++read) {
    FakeClock clock(100);
    TimingOnly host(clock);
    buslink::startrun(host);
    clock.jumpafter(clock.reads() + read, 4'000'000);
    buslink::calibrate();
    // Neither shorter units (a count under 32) nor far longer ones (the stop counted as spinning).
    ASSERT_EQ(buslink::loopcount(), 32) << "jump after read " << read << " of " << reads;
  }
}

TEST(HostDelay, WaitsLastTheirNominalLengthAndLittleMore) {
  struct Case {
    const char* what;
    void (*wait)();
    std::int64_t nominal;
  };
  const Case cases[] = {{"4 units", [] { buslink::delayunits(4); }, 8'000},
                        {"400 units", [] { buslink::delayunits(400); }, 800'000},
                        {"20 000 units", [] { buslink::delaythousands(20); }, 40'000'000}};
  for (const Case& c : cases) {
    FakeClock clock(30);
    TimingOnly host(clock);
    buslink::startrun(host);
    buslink::calibrate();
    const std::int64_t before = clock.time();
    c.wait();
    const std::int64_t length = clock.time() - before;
    EXPECT_GE(length, c.nominal) << c.what;
    EXPECT_LE(length, c.nominal * 105 / 100) << c.what;
  }
}

TEST(HostDelay, TimeOffTheCpuOutsideAMaskedStretchCountsAsWaiting) {
  FakeClock clock(30);
  TimingOnly host(clock);
  buslink::startrun(host);
  buslink::calibrate();
  clock.jumpafter(clock.reads() + 10, 1'000'000);
  const std::int64_t before = clock.time();
  buslink::delayunits(4);
  const std::int64_t length = clock.time() - before;
  EXPECT_GE(length, 1'000'000);
  EXPECT_LT(length, 1'000'000 + 8'000);
}

// Waits of 1 ms and more outside a masked stretch sleep and spin only the tail; however
// the sleep ends (cut short, on time, late), the wait is never shorter than nominal.
TEST(HostDelay, LongWaitsSleepAndAreNeverShort) {
  struct Case {
    const char* what;
    bool masked;
    std::uint16_t thousands;
    std::uint16_t units;
    std::int64_t wakelate;
    int sleeps;
  };
  const Case cases[] = {
      {"40 ms, woken on time", false, 20, 0, 0, 1},
      {"40 ms, woken 5 ms late", false, 20, 0, 5'000'000, 1},
      {"40 ms, sleep cut short by 10 ms", false, 20, 0, -10'000'000, 1},
      {"1.03 ms", false, 0, 500, 0, 1},
      {"826 us spins", false, 0, 400, 0, 0},
      {"40 ms masked spins", true, 20, 0, 0, 0},
  };
  for (const Case& c : cases) {
    FakeClock clock(30);
    TimingOnly host(clock);
    buslink::startrun(host);
    buslink::calibrate();
    clock.setwakelate(c.wakelate);
    if (c.masked) host.maskinterrupts();
    const std::uint64_t reads = clock.reads();
    const std::int64_t before = clock.time();
    if (c.thousands != 0) buslink::delaythousands(c.thousands);
    if (c.units != 0) buslink::delayunits(c.units);
    const std::int64_t length = clock.time() - before;
    const std::int64_t nominal = 2000 * (1000 * std::int64_t{c.thousands} + c.units);
    EXPECT_EQ(clock.sleeps(), c.sleeps) << c.what;
    EXPECT_GE(length, nominal) << c.what;
    EXPECT_LE(length, nominal * 105 / 100 + std::max<std::int64_t>(c.wakelate, 0)) << c.what;
    if (c.sleeps != 0 && c.wakelate >= 0) {
      // Spun for the tail only: a read every 30 ns.
      EXPECT_LE(clock.reads() - reads, static_cast<std::uint64_t>(parport::spintail / 30 + 100)) << c.what;
    }
  }
}

// One time read through two clocks with their own zero points, as the TSC and
// CLOCK_MONOTONIC have: the loop's reads cost 30 ns each, the timer's sleeps wake on time.
struct SharedTime {
  std::int64_t time = 5'000'000'000;
  std::uint64_t loopreads = 0;
  int sleeps = 0;
};
class TimerView final : public parport::Clock {
 public:
  TimerView(SharedTime& shared, std::int64_t zero) : shared_(shared), zero_(zero) {}
  std::int64_t now() override { return shared_.time - zero_; }
  void sleepuntil(std::int64_t ns) override {
    ++shared_.sleeps;
    shared_.time = std::max(shared_.time, ns + zero_);
  }

 private:
  SharedTime& shared_;
  std::int64_t zero_;
};
class LoopView final : public parport::Clock {
 public:
  LoopView(SharedTime& shared, std::int64_t zero) : shared_(shared), zero_(zero) {}
  std::int64_t now() override {
    ++shared_.loopreads;
    return (shared_.time += 30) - zero_;
  }

 private:
  SharedTime& shared_;
  std::int64_t zero_;
};

TEST(HostDelay, ALongWaitSleepsToTheDeadlineOfTheClockItSleepsOn) {
  for (const std::int64_t apart : {std::int64_t{-3'000'000'000}, std::int64_t{3'000'000'000}}) {
    SCOPED_TRACE(apart);
    SharedTime shared;
    TimerView timer(shared, 0);
    LoopView loop(shared, apart);
    HostTiming timing(timer, loop);
    constexpr std::int64_t wait = 20'000'000;
    const std::int64_t before = shared.time;
    const std::uint64_t reads = shared.loopreads;
    timing.spin(wait * parport::loopcostdenominator / parport::loopcostnumerator);
    EXPECT_EQ(shared.sleeps, 1);
    EXPECT_GE(shared.time - before, wait - 100);
    EXPECT_LE(shared.time - before, wait + wait / 100);
    EXPECT_LE(shared.loopreads - reads, static_cast<std::uint64_t>(parport::spintail / 30 + 100)) << "spun, not slept";
  }
}

TEST(HostDelay, MaskOnlyKeepsTheFlag) {
  FakeClock clock;
  HostTiming timing(clock);
  EXPECT_TRUE(timing.interruptsenabled());
  timing.maskinterrupts();
  EXPECT_FALSE(timing.interruptsenabled());
  timing.unmaskinterrupts();
  EXPECT_TRUE(timing.interruptsenabled());
}

}  // namespace
