// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "zebkit/buslink/types.h"
#include "sim/adapter.h"
#include "sim/machine.h"

namespace {

using sim::Adapter;

bool high(std::uint8_t status) { return ((status ^ 0x80) & 0x90) != 0; }

// Drives one adapter cycle as the library does: lead-in held `leadin` ns, pattern, trigger.
struct Driver {
  Adapter adapter{bus};
  sim::Bus bus;
  std::int64_t now = 0;
  void cycle(std::uint8_t pattern, std::int64_t leadin = 4000) {
    adapter.writedata(0xEC, now);
    now += leadin;
    adapter.writedata(pattern, now);
    adapter.writecontrol(0x0E, ++now);
  }
  void release() {
    adapter.writecontrol(0x0C, ++now);
    adapter.writedata(0xCF, ++now);
  }
  void toggles(int n) {
    for (int i = 0; i < n; ++i) {
      cycle(0xFC);
      release();
    }
  }
};

TEST(Adapter, PassesThePrinterThroughUntilFourToggles) {
  Driver d;
  d.cycle(0xFF);
  EXPECT_EQ(d.adapter.readstatus(d.now), Adapter::statuspassthrough);
  d.release();
  d.toggles(3);
  EXPECT_FALSE(d.adapter.busoperation());
  d.toggles(1);
  EXPECT_TRUE(d.adapter.busoperation());
  EXPECT_EQ(d.adapter.speed(), sim::Speed::normal) << "four toggles leave the speed";
  d.toggles(4);
  EXPECT_FALSE(d.adapter.busoperation());
}

TEST(Adapter, ASlotBetweenTogglesStartsTheCountAgain) {
  Driver d;
  d.toggles(3);
  d.cycle(0xFF);
  d.release();
  d.toggles(3);
  EXPECT_FALSE(d.adapter.busoperation());
  d.toggles(1);
  EXPECT_TRUE(d.adapter.busoperation());
}

TEST(Adapter, SlotIsLowUntilOverThenShowsItsResult) {
  Driver d;
  d.toggles(4);
  d.cycle(0xFD);  // reset on an empty bus: result 1
  EXPECT_FALSE(high(d.adapter.readstatus(d.now + 959000)));
  d.adapter.writedata(0xFF, d.now + 959500);
  EXPECT_FALSE(high(d.adapter.readstatus(d.now + 959900)));
  EXPECT_TRUE(high(d.adapter.readstatus(d.now + 961000)));
  d.adapter.writedata(0xFE, d.now + 962000);
  EXPECT_TRUE(high(d.adapter.readstatus(d.now + 970000)));
}

TEST(Adapter, ShowsTheResultOnly4UnitsAfterFE) {
  Driver d;
  d.bus.setheldlow(true);  // every slot reads 0, so the result differs from the line's rest
  d.toggles(4);
  d.cycle(0xFF);
  d.now += Adapter::normalbitns;
  d.adapter.writedata(0xFF, d.now);
  ASSERT_TRUE(high(d.adapter.readstatus(d.now)));
  d.adapter.writedata(0xFE, d.now);
  EXPECT_TRUE(high(d.adapter.readstatus(d.now))) << "a sample at once reads the wrong bit";
  EXPECT_TRUE(high(d.adapter.readstatus(d.now + 7999)));
  EXPECT_FALSE(high(d.adapter.readstatus(d.now + 8000))) << "the slot's 0";
}

TEST(Adapter, ToggleReportsTheNewSpeedAndTheProbeSeesOverdrive) {
  Driver d;
  d.toggles(4);
  d.cycle(0xFC);
  EXPECT_TRUE(high(d.adapter.readstatus(d.now + 16000))) << "now at overdrive";
  d.release();
  d.cycle(0xFF);  // the probe: a write-1 slot, looked at 32 us in
  EXPECT_TRUE(high(d.adapter.readstatus(d.now + 32000)));
  d.release();
  d.toggles(1);
  d.cycle(0xFF);
  EXPECT_FALSE(high(d.adapter.readstatus(d.now + 32000))) << "a normal-speed slot lasts 70 us";
}

TEST(Adapter, AShortLeadInIsIgnoredAndCounted) {
  Driver d;
  d.toggles(4);
  const auto slots = d.adapter.slotcycles();
  d.cycle(0xFF, 3999);
  EXPECT_EQ(d.adapter.timingfaults(), 1u);
  EXPECT_EQ(d.adapter.slotcycles(), slots);
  EXPECT_TRUE(high(d.adapter.readstatus(d.now))) << "no slot started, so the wait for low runs out";
}

}  // namespace

namespace {

// Each port answers on its three registers and nowhere else: a bare printer port's data
// and control registers latch what was written, its status reads as a printer's.
TEST(Machine, EachPortDecodesItsThreeRegistersOnly) {
  for (const int number : {1, 2, 3}) {
    SCOPED_TRACE(number);
    sim::Machine machine;
    machine.addport(number).card = false;
    const std::uint16_t base = buslink::porttable[number - 1];
    machine.out(base, 0x5A);
    machine.out(static_cast<std::uint16_t>(base + 2), 0x04);
    EXPECT_EQ(machine.in(base), 0x5A);
    EXPECT_EQ(machine.in(static_cast<std::uint16_t>(base + 1)), Adapter::statuspassthrough);
    EXPECT_EQ(machine.in(static_cast<std::uint16_t>(base + 2)), 0x04);
    for (const std::uint16_t outside : {static_cast<std::uint16_t>(base - 1), static_cast<std::uint16_t>(base + 3)}) {
      machine.out(outside, 0x00);
      EXPECT_EQ(machine.in(outside), 0xFF) << std::hex << outside;
    }
    EXPECT_EQ(machine.in(base), 0x5A);
    EXPECT_EQ(machine.in(static_cast<std::uint16_t>(base + 2)), 0x04);
  }
}

}  // namespace
