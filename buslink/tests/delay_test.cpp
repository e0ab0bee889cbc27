// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "zebkit/buslink.h"
#include "zebkit/buslink/delay.h"
#include "zebkit/buslink/link.h"
#include "fakeport.h"
#include "sim/machine.h"

namespace {

using buslink::testing::FakePort;

TEST(Calibration, LoopCountFromDelta) {
  struct Case {
    std::uint16_t delta;
    std::uint16_t loopcount;
  };
  for (const Case c : {Case{1, 9778}, Case{2, 4890}, Case{488, 22}, Case{490, 20}, Case{4888, 4},
                       Case{4889, 2}, Case{65535, 2}, Case{0, 9778}})
    EXPECT_EQ(buslink::loopcountfor(c.delta), c.loopcount) << "delta " << c.delta;
}

// Feeds the four latched counts of one calibration: a = t0 - t1, b = t2 - t3.
struct Measured {
  std::uint16_t t0, t1, t2, t3;
  std::uint16_t loopcount;
};

class CalibrationRun : public ::testing::TestWithParam<Measured> {};

TEST_P(CalibrationRun, CountsDownAndCancelsTheTimerReads) {
  FakePort port;
  buslink::Delays delays(port);
  const Measured m = GetParam();
  port.timervalues = {m.t0, m.t1, m.t2, m.t3};
  delays.units(0);
  EXPECT_EQ(delays.loopcount(), m.loopcount);
}

INSTANTIATE_TEST_SUITE_P(
    Deltas, CalibrationRun,
    ::testing::Values(Measured{1000, 510, 400, 390, 22},      // delta 490 - 10 = 480
                      Measured{10, 65010, 20, 10, 20},        // a wraps to 536: delta 526
                      Measured{5000, 4999, 100, 100, 9778},   // delta 1
                      Measured{100, 90, 100, 50, 2},          // negative delta reads as a large one
                      Measured{100, 100, 100, 100, 9778}));   // a timer that does not count

TEST(Calibration, RunsOnceAndReadsTheTimerFourTimes) {
  FakePort port;
  buslink::Delays delays(port);
  port.timervalues = {1000, 500, 400, 390};
  delays.units(3);
  const std::uint16_t first = delays.loopcount();
  delays.units(3);
  delays.thousands(1);
  EXPECT_EQ(delays.loopcount(), first);
  int latches = 0, reads = 0;
  for (const auto& token : port.log(0)) {
    latches += token == "T=00";
    reads += token == "T?";
  }
  EXPECT_EQ(latches, 4);
  EXPECT_EQ(reads, 8);
}

TEST(Calibration, LeavesTheInterruptFlagAsItFoundIt) {
  for (const bool enabled : {true, false}) {
    FakePort port;
    buslink::Delays delays(port);
    port.enabled = enabled;
    port.timervalues = {1000, 500, 400, 390};
    delays.calibrate();
    EXPECT_EQ(port.enabled, enabled);
  }
}

TEST(Calibration, OnTheSimulatedTimerGivesTwoMicrosecondUnits) {
  for (const std::int64_t loopns : {100, 37, 1000, 3000}) {
    sim::Machine machine;
    machine.setloopns(loopns);
    buslink::Delays delays(machine);
    delays.units(0);
    const std::int64_t start = machine.now();
    delays.units(1000);
    const double unitns = static_cast<double>(machine.now() - start) / 1000;
    EXPECT_GE(unitns, 2000) << loopns;
    EXPECT_LE(unitns, 2000 + 2 * loopns + 200) << loopns;
  }
}

// A delay is one busy loop of all its iterations: one platform call, not one per unit.
TEST(Delay, WholeDelayIsOneSpinOfEveryIteration) {
  FakePort port;
  buslink::Delays delays(port);
  port.timervalues = {1000, 510, 400, 390};  // delta 480: loop count 22
  delays.units(0);
  ASSERT_EQ(delays.loopcount(), 22);
  port.clearlog();
  delays.units(4);
  delays.units(0);
  delays.units(65535);
  delays.thousands(20);
  delays.thousands(0);
  delays.thousands(65535);
  const std::vector<std::uint64_t> expected = {4 * 22, 65535 * 22, 20000 * 22, 65535ull * 1000 * 22};
  EXPECT_EQ(port.spins(), expected);
}

TEST(Delay, ZeroUnitsStillCalibrate) {
  FakePort port;
  buslink::Delays delays(port);
  port.timervalues = {1000, 500, 400, 390};
  delays.units(0);
  EXPECT_NE(delays.loopcount(), 0);
}

// The plain delay functions are the default link's: with none bound to a platform they
// do nothing, and startrun starts them uncalibrated.
TEST(Delay, ThePlainFunctionsRunOnTheDefaultLinksPlatform) {
  FakePort port;
  buslink::startrun(port);
  port.timervalues = {1000, 510, 400, 390};
  buslink::delayunits(1);
  EXPECT_EQ(buslink::loopcount(), 22);
  EXPECT_EQ(port.spins().back(), 22u);
  FakePort other;
  buslink::startrun(other);
  EXPECT_EQ(buslink::loopcount(), 0);
  buslink::Link link(std::vector<std::unique_ptr<buslink::Port>>{});
  buslink::startrun(link);
  buslink::delayunits(5);
  EXPECT_EQ(buslink::loopcount(), 0);
  EXPECT_TRUE(other.spins().empty());
}

}  // namespace
