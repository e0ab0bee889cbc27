// SPDX-License-Identifier: MIT
// The speed a session keeps between operations, and finding a button without a survey.
#include <gtest/gtest.h>

#include "testbus.h"

namespace {

using zebkit::ErrorKind;
using zebkit::Rom;
using zebkittest::clockrom;
using zebkittest::kindof;
using zebkittest::memoryindex;
using zebkittest::memoryrom;
using zebkittest::subkeyrom;
using zebkittest::TestBus;

// The resets a port's bus sees, by speed.
struct Resets {
  int normal = 0;
  int overdrive = 0;
};

Resets& countresets(TestBus& demo, int port) {
  static Resets counted;
  counted = {};
  demo.machine->port(port)->bus.setlistener([](const sim::Bus::Slot& slot) {
    if (slot.reset) ++(slot.speed == sim::Speed::normal ? counted.normal : counted.overdrive);
  });
  return counted;
}

TEST(Speed, ConsecutiveOperationsOfASessionStayAtOverdrive) {
  TestBus demo(sim::demobus(zebkittest::calendarstart));
  zebkit::Session session = demo.bus->session(1);
  zebkit::MemoryButton memory(session, memoryrom);
  zebkit::ClockButton clock(session, clockrom);
  const std::vector<std::uint8_t> data{1, 2, 3, 4, 5};
  memory.write(40, data);
  ASSERT_TRUE(memory.overdrive());
  const Resets& resets = countresets(demo, 1);
  // A range read, a page read, a write and the clock's memory: no reset at normal speed.
  EXPECT_EQ(memory.read(40, 5), data);
  EXPECT_EQ(memory.readpage(1).at(8), 1);
  memory.writepage(2, zebkit::Page{9});
  EXPECT_EQ(clock.read(0, 5), (std::vector<std::uint8_t>{'H', 'e', 'l', 'l', 'o'}));
  EXPECT_TRUE(memory.overdrive());
  EXPECT_TRUE(clock.overdrive());
  EXPECT_EQ(resets.normal, 0);
  EXPECT_GT(resets.overdrive, 0);
}

TEST(Speed, AButtonBackAtNormalSpeedIsTakenToOverdriveAgain) {
  TestBus demo(sim::demobus(zebkittest::calendarstart));
  zebkit::Session session = demo.bus->session(1);
  zebkit::MemoryButton memory(session, memoryrom);
  const std::vector<std::uint8_t> data{7, 8, 9};
  memory.write(100, data);
  ASSERT_TRUE(memory.overdrive());
  // Pulled out and put back between two operations: it waits at normal speed.
  sim::Bus& wire = demo.machine->port(1)->bus;
  wire.setleaving(demo.device(1, memoryindex), wire.slotcount(), 1);
  EXPECT_TRUE(zebkit::ClockButton(session, clockrom).read(0, 1) == std::vector<std::uint8_t>{'H'});
  ASSERT_EQ(demo.device(1, memoryindex).speed(), sim::Speed::normal);
  for (const bool range : {true, false}) {
    SCOPED_TRACE(range ? "a range read" : "a page write");
    if (range) {
      EXPECT_EQ(memory.read(100, 3), data);
    } else {
      wire.setleaving(demo.device(1, memoryindex), wire.slotcount(), 1);
      (void)zebkit::ClockButton(session, clockrom).read(0, 1);
      memory.writepage(4, zebkit::Page{4});
      EXPECT_EQ(memory.readpage(4), zebkit::Page{4});
    }
    // A normal-speed reset before the overdrive skip brought it back to overdrive.
    EXPECT_TRUE(memory.overdrive());
    EXPECT_EQ(demo.device(1, memoryindex).speed(), sim::Speed::overdrive);
  }
}

TEST(Speed, NormalSpeedWorkAfterOverdriveReachesEveryButton) {
  TestBus demo(sim::demobus(zebkittest::calendarstart));
  zebkit::Session session = demo.bus->session(1);
  zebkit::MemoryButton memory(session, memoryrom);
  (void)memory.read(0, 8);
  ASSERT_TRUE(memory.overdrive());
  // The KT5102 (normal speed only) and the survey come after it.
  zebkit::SubkeyButton subkey(session, subkeyrom);
  EXPECT_NO_THROW((void)subkey.readscratchpad());
  (void)memory.read(0, 8);
  EXPECT_EQ(session.survey().size(), 4u);
  // Through the master, the caller's own slots start from normal speed too.
  (void)memory.read(0, 8);
  buslink::Port& master = session.master();
  EXPECT_EQ(master.speed(), buslink::Speed::overdrive) << "the master is handed over as it is";
  (void)master.setspeed(buslink::Speed::normal);
  const Resets& resets = countresets(demo, 1);
  EXPECT_TRUE(session.present(subkeyrom));
  EXPECT_EQ(resets.overdrive, 0) << "a KT5102 is not looked for at overdrive";
  (void)memory.read(0, 8);
  EXPECT_TRUE(memory.overdrive());
}

TEST(Speed, ASessionEndsWithTheAdapterAtNormalSpeed) {
  TestBus demo(sim::demobus(zebkittest::calendarstart));
  {
    zebkit::Session session = demo.bus->session(1);
    (void)zebkit::MemoryButton(session, memoryrom).read(0, 8);
  }
  // The next session's first reset is at normal speed, as every session's is.
  const Resets& resets = countresets(demo, 1);
  zebkit::Session session = demo.bus->session(1);
  EXPECT_EQ(session.survey().size(), 4u);
  EXPECT_GT(resets.normal, 0);
  EXPECT_EQ(resets.overdrive, 0);
}

// Port 1 a printer port without adapter, port 2 the memory button, port 3 the clock.
nlohmann::json threeports() {
  const nlohmann::json demo = sim::demobus(zebkittest::calendarstart);
  nlohmann::json document = demo;
  document["ports"] = nlohmann::json::array();
  document["ports"].push_back({{"port", 1}, {"adapter", false}});
  document["ports"].push_back({{"port", 2}, {"adapter", true}, {"devices", {demo["ports"][0]["devices"][memoryindex]}}});
  document["ports"].push_back({{"port", 3}, {"adapter", true}, {"devices", {demo["ports"][0]["devices"][0]}}});
  return document;
}

TEST(Locate, StopsAtThePortWhereTheButtonAnswersWithoutASurvey) {
  TestBus demo(threeports());
  EXPECT_EQ(demo.bus->locate(memoryrom), 2);
  EXPECT_EQ(demo.slots(3), 0) << "port 3 was looked at";
  EXPECT_EQ(demo.bus->locate(clockrom), 3);
  EXPECT_EQ(kindof([&] { (void)demo.bus->locate(subkeyrom); }), ErrorKind::notfound);
}

}  // namespace
