// SPDX-License-Identifier: MIT
// Two buses on two threads side by side: built with ThreadSanitizer too (tools/test),
// which fails the test on any state the two share unguarded.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "testbus.h"

namespace {

using zebkit::Rom;
using namespace zebkittest;

// Opens the bus file as the programs name it, surveys it and writes and reads pages on two
// buttons, round after round; returns what went wrong, empty for nothing.
std::string work(const std::string& path, std::uint8_t mark) {
  try {
    const zebkit::Calendar calendar = [] { return std::chrono::sys_seconds(std::chrono::seconds(zebkittest::calendarstart)); };
    zebkit::Bus bus = zebkit::Bus::open("sim:" + path, calendar);
    for (int round = 0; round < 6; ++round) {
      if (bus.survey().size() != 4) return "survey";
      zebkit::Session session = bus.session(1);
      zebkit::Page page{};
      page.fill(static_cast<std::uint8_t>(mark + round));
      zebkit::ClockButton clock(session, clockrom);
      clock.writepage(2, page);
      if (clock.readpage(2) != page) return "clock page";
      zebkit::MemoryButton memory(session, memoryrom);
      memory.writepage(7, page);
      if (memory.readpage(7) != page) return "memory page";
    }
    if (!bus.close().none()) return "save";
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

TEST(Threads, TwoBusesRunSideBySide) {
  const std::string first = zebkittest::scratchfile("first.json"), second = zebkittest::scratchfile("second.json");
  for (const std::string& path : {first, second})
    std::ofstream(path) << sim::demobus(zebkittest::calendarstart).dump();
  std::string failedfirst = "not run", failedsecond = "not run";
  std::thread one([&] { failedfirst = work(first, 0x10); });
  std::thread two([&] { failedsecond = work(second, 0x80); });
  one.join();
  two.join();
  EXPECT_EQ(failedfirst, "");
  EXPECT_EQ(failedsecond, "");
  // Each file holds its own thread's last writes.
  for (const auto& [path, mark] : {std::pair{first, 0x15}, std::pair{second, 0x85}}) {
    TestBus bus(nlohmann::json::parse(std::ifstream(path)), "check.json");
    zebkit::Session session = bus.bus->session(1);
    zebkit::Page page{};
    page.fill(static_cast<std::uint8_t>(mark));
    EXPECT_EQ(zebkit::ClockButton(session, clockrom).readpage(2), page) << path;
    EXPECT_EQ(zebkit::MemoryButton(session, memoryrom).readpage(7), page) << path;
  }
}

}  // namespace
