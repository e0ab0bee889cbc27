// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <optional>

#include <sched.h>

#include "zebkit/buslink/link.h"
#include "forwardport.h"
#include "sim/busdisk.h"
#include "testbus.h"

namespace {

using zebkit::ErrorKind;
using zebkit::Rom;
using zebkittest::kindof;
using zebkittest::TestBus;

TEST(Bus, SurveysEveryPortInSearchOrder) {
  TestBus demo(sim::demobus(zebkittest::calendarstart));
  const auto found = demo.bus->survey();
  std::vector<std::string> texts;
  for (const auto& button : found) texts.push_back(std::to_string(button.port) + " " + button.rom.text());
  EXPECT_EQ(texts, (std::vector<std::string>{"1 04 3C 1A 00 00 00 00 A5", "1 0C 01 00 00 00 00 00 32",
                                             "1 02 11 22 33 44 55 66 32", "1 01 A0 B1 C2 D3 E4 F5 25"}));
  EXPECT_EQ(demo.bus->locate(Rom::parse("02 11 22 33 44 55 66")), 1);
  EXPECT_EQ(kindof([&] { demo.bus->locate(Rom::parse("02 11 22 33 44 55 67")); }), ErrorKind::notfound);
}

TEST(Bus, SessionsSayWhetherAnAdapterAnswers) {
  nlohmann::json document = sim::demobus(zebkittest::calendarstart);
  document["ports"][2] = {{"port", 3}, {"adapter", true}};  // an adapter with nothing on its bus
  TestBus demo(document);
  struct Case {
    int port;
    bool adapter;
    std::size_t buttons;
  };
  for (const Case c : {Case{1, true, 4}, Case{2, false, 0}, Case{3, true, 0}}) {
    zebkit::Session session = demo.bus->session(c.port);
    EXPECT_EQ(session.adapter(), c.adapter) << c.port;
    EXPECT_EQ(session.survey().size(), c.buttons) << c.port;
  }
  // A port that is not in the file at all reads FFh, like an empty I/O address.
  demo.bus.reset();
  document["ports"].erase(1);
  TestBus missing(document);
  EXPECT_FALSE(missing.bus->session(2).adapter());
}

// A session's end gives the printer port back without the programs' settling wait and its
// two check slots of about 16 ms each: bus time, so the figure does not depend on the host.
TEST(Bus, ASessionEndsWithTheAdapterPassingThePrinterThroughAtOnce) {
  TestBus demo(sim::demobus(zebkittest::calendarstart));
  std::optional<zebkit::Session> session = demo.bus->session(1);
  ASSERT_TRUE(demo.machine->port(1)->adapter.busoperation());
  const std::int64_t before = demo.machine->now();
  session.reset();
  EXPECT_FALSE(demo.machine->port(1)->adapter.busoperation());
  EXPECT_LT(demo.machine->now() - before, 5'000'000) << "ns of bus time";
}

TEST(Bus, OneSessionAtATimeOnEachPortOneToThree) {
  nlohmann::json document = sim::demobus(zebkittest::calendarstart);
  document["ports"][2] = {{"port", 3}, {"adapter", true}};
  TestBus demo(document);
  EXPECT_EQ(kindof([&] { demo.bus->session(0); }), ErrorKind::badargument);
  EXPECT_EQ(kindof([&] { demo.bus->session(4); }), ErrorKind::badargument);
  {
    zebkit::Session first = demo.bus->session(1);
    EXPECT_EQ(kindof([&] { demo.bus->session(1); }), ErrorKind::badargument);
    // Another port's adapter is another adapter: its session opens beside.
    zebkit::Session third = demo.bus->session(3);
    EXPECT_TRUE(third.adapter());
    EXPECT_EQ(first.survey().size(), 4u);
    zebkit::Session moved = std::move(first);
    EXPECT_EQ(moved.port(), 1);
    EXPECT_EQ(kindof([&] { first.survey(); }), ErrorKind::ended) << "moved from";
    // Assigning ends the session it replaces: port 3 opens again.
    moved = std::move(third);
    EXPECT_EQ(moved.port(), 3);
    EXPECT_TRUE(demo.bus->session(1).adapter());
  }
  // Ended, also through the move: the next one opens.
  EXPECT_TRUE(demo.bus->session(1).adapter());
  // And when an exception passes.
  try {
    zebkit::Session session = demo.bus->session(1);
    throw std::runtime_error("passing");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(demo.bus->session(1).survey().size(), 4u);
}

TEST(Bus, TwoBusesInOneProcessEachOnItsOwnFile) {
  TestBus first(sim::demobus(zebkittest::calendarstart));
  nlohmann::json document = sim::emptybus();
  document["ports"].push_back(sim::testing::portwith(2, {{{"rom", "01 00 00 00 00 00 07"}}}));
  TestBus second(document, "second.json");
  zebkit::Session one = first.bus->session(1);
  zebkit::Session two = second.bus->session(2);
  EXPECT_EQ(one.survey().size(), 4u);
  EXPECT_EQ(two.survey().size(), 1u);
  EXPECT_EQ(one.survey().size(), 4u) << "the other bus's search left this one's alone";
  // The same file twice is one bus: its lock refuses the second.
  EXPECT_EQ(kindof([&] { zebkit::Bus::open("sim:" + first.path); }), ErrorKind::busunavailable);
  // Once it is closed, the bus file opens again, through the same text ZEB_BUS takes.
  {
    zebkit::Session ended = std::move(one);
  }
  first.bus.reset();
  zebkit::Bus again = zebkit::Bus::open("sim:" + first.path);
  EXPECT_EQ(again.survey().size(), 4u);
  zebkit::Bus taken = std::move(again);
  EXPECT_EQ(kindof([&] { zebkit::Bus::open("sim:" + first.path); }), ErrorKind::busunavailable);
}

TEST(Bus, ClosesOnceItsSessionsEnded) {
  TestBus demo(sim::demobus(zebkittest::calendarstart));
  {
    zebkit::Session session = demo.bus->session(1);
    EXPECT_EQ(kindof([&] { demo.bus->close(); }), ErrorKind::badargument);
  }
  EXPECT_TRUE(demo.bus->close().none());
  EXPECT_EQ(kindof([&] { demo.bus->session(1); }), ErrorKind::ended) << "closed";
  // Closed is closed: the next bus opens.
  EXPECT_EQ(zebkit::Bus::open("sim:" + demo.path).survey().size(), 4u);
}

TEST(Bus, OpeningFailuresNameTheProblem) {
  const std::string folder = zebkittest::scratchfile("");
  struct Case {
    std::string form;
    const char* names;
  };
  std::ofstream(folder + "/broken.json") << "{ not json";
  const Case cases[] = {{"usb", "not a bus"},
                        {"sim:", "needs a path"},
                        {"sim:" + folder + "/broken.json", "not valid JSON"},
                        {"", "ZEB_BUS is empty"},
                        // Cut at the NUL, this would be another file than the one named.
                        {"sim:" + folder + "/bus.json" + std::string(1, '\0') + "x", "holds a NUL character"}};
  for (const Case& c : cases) {
    const std::string message = zebkittest::messageof([&] { zebkit::Bus::open(c.form); });
    EXPECT_NE(message.find(c.names), std::string::npos) << c.form << ": " << message;
    EXPECT_EQ(kindof([&] { zebkit::Bus::open(c.form); }), ErrorKind::busunavailable);
  }
  // The programs' lock, held by another: refused, not shared.
  const std::string path = folder + "/bus.json";
  std::ofstream(path) << sim::demobus(zebkittest::calendarstart).dump();
  std::optional<sim::BusLock> lock(path);
  EXPECT_EQ(kindof([&] { zebkit::Bus::open("sim:" + path); }), ErrorKind::busunavailable);
  lock.reset();
  EXPECT_EQ(zebkit::Bus::open("sim:" + path).survey().size(), 4u);
}

TEST(Bus, ACalendarOutsideTheBusFilesYearsLeavesTheFileOpenable) {
  TestBus test(sim::demobus(zebkittest::calendarstart));
  const std::string before = test.saved().dump();
  test.bus.reset();
  // The year 10000: the clock button's save would hold a time the loader refuses.
  {
    zebkit::Bus bus = zebkit::Bus::open("sim:" + test.path, [] {
      return std::chrono::sys_seconds(std::chrono::seconds(253402300800));
    });
    {
      zebkit::Session session = bus.session(1);
      zebkit::ClockButton clock(session, Rom::parse("04 3C 1A 00 00 00 00"));
      std::array<std::uint8_t, 32> page{};
      page[0] = 0x42;
      clock.writepage(1, page);
    }
    const zebkit::SaveLosses losses = bus.close();
    EXPECT_EQ(losses.lost, 1u);
  }
  EXPECT_EQ(test.saved().dump(), before);
  EXPECT_NO_THROW(zebkit::Bus::open("sim:" + test.path));
}

}  // namespace

namespace {

// The API over ports of another master: the same survey and verified writes.
TEST(Bus, OnThePortsOfAnotherMaster) {
  sim::testing::TestBus machine(sim::demobus(zebkittest::calendarstart));
  buslink::Link inner(machine.machine);
  std::vector<std::unique_ptr<buslink::Port>> ports;
  ports.push_back(std::make_unique<buslink::testing::ForwardPort>(*inner.port(1)));
  ports.push_back(nullptr);
  zebkit::Bus bus(std::move(ports));
  const auto found = bus.survey();
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0].rom, Rom::parse("04 3C 1A 00 00 00 00"));
  EXPECT_FALSE(bus.session(2).adapter()) << "no master";
  EXPECT_FALSE(bus.session(3).adapter()) << "past the list";
  zebkit::Session session = bus.session(1);
  zebkit::Page page{};
  page.fill(0x5A);
  zebkit::ClockButton(session, found[0].rom).writepage(4, page);
  EXPECT_EQ(zebkit::ClockButton(session, found[0].rom).readpage(4), page);
  zebkit::MemoryButton memory(session, found[1].rom);
  memory.writepage(9, page);
  EXPECT_EQ(memory.readpage(9), page);
  EXPECT_FALSE(memory.overdrive()) << "the master cannot switch";
}

}  // namespace

namespace {

TEST(Bus, TheRealTimeOfAHostTimedBusCanBeDeclined) {
  TestBus demo(sim::demobus(zebkittest::calendarstart));
  const std::string path = demo.path;
  demo.bus.reset();
  const int before = sched_getscheduler(0);
  {
    zebkit::Bus declined = zebkit::Bus::open("simhost:" + path, {}, {}, false);
    EXPECT_EQ(sched_getscheduler(0), before);
  }
  {
    zebkit::Bus taken = zebkit::Bus::open("simhost:" + path);
    if ((sched_getscheduler(0) & ~SCHED_RESET_ON_FORK) != SCHED_FIFO)
      GTEST_SKIP() << "this process may not take a real-time policy";
  }
  EXPECT_EQ(sched_getscheduler(0), before);
}

}  // namespace
