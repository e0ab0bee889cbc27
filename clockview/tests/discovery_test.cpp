// SPDX-License-Identifier: MIT
// Start-up and the walk between compatible buttons, on simulated buses.
#include "clockview/discovery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zebkit/buslink.h"
#include "programtest.h"

namespace clockview::testing {
namespace {

// Search order is bus order: bit 0 of the family code first. 04h and 84h differ only in
// bit 7, so another family sorts before both (08h) or after both (01h).
constexpr char a[] = "04 0A 00 00 00 00 00";
constexpr char b[] = "84 0B 00 00 00 00 00";
constexpr char before[] = "08 0C 00 00 00 00 00";
constexpr char after[] = "01 0D 00 00 00 00 00";

std::uint8_t serial() { return buslink::romimage()[1]; }

int linecount(const std::string& text, const std::string& line) {
  int count = 0;
  for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
  return count;
}

// The status a fatal walk ends the program with; -1 when it returned.
int endstatus(void (*walk)()) {
  try {
    walk();
  } catch (const ProgramEnd& end) {
    return end.status;
  }
  return -1;
}

class Discovery : public ProgramTest {
 protected:
  void startwith(std::initializer_list<nlohmann::json> devices) {
    makebus(busofports({portwith(1, devices)}));
    startup();
  }
  void expectcurrent(std::uint8_t wantserial, int wantposition) {
    EXPECT_EQ(serial(), wantserial);
    EXPECT_EQ(deviceposition, wantposition);
  }
  void expectcleared() {
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(row(r), std::string(80, ' ')) << r;
  }
};

TEST_F(Discovery, SearchOrderPutsOtherFamiliesBeforeOrAfterBothCompatibleFamilies) {
  makebus(busofports({portwith(1, {button(after), button(b), button(a), button(before)})}));
  ASSERT_TRUE(buslink::portselect(1));
  buslink::keyopen();
  std::vector<std::uint8_t> order;
  for (auto found = buslink::searchfirst(); found; found = buslink::searchnext()) order.push_back(serial());
  EXPECT_EQ(order, (std::vector<std::uint8_t>{0x0C, 0x0A, 0x0B, 0x0D}));
}

TEST_F(Discovery, StartupMakesTheFirstCompatibleDeviceCurrent) {
  console.gotoxy(30, 10);
  console.cputs("left over");
  currentpage = 7;
  startwith({button(b), button(before), button(a)});
  expectcurrent(0x0A, 1);
  EXPECT_EQ(currentpage, 0);
  // The walk to the first compatible device passes over 08h.
  EXPECT_EQ(console.standardoutput(), "found family code:8\nfound family code:4\n");
  // A 0 Hz tone is ignored: only the wait and the speaker off.
  EXPECT_EQ(console.speaker(), (std::vector<std::string>{"delay 0", "off"}));
  EXPECT_EQ(row(10).find("left over"), std::string::npos);
  EXPECT_EQ(colours(25), std::string(160, '.'));
}

TEST_F(Discovery, NoPortAnsweringEndsWithStatus1AndItsMessageAfterTheScreen) {
  const nlohmann::json buses[] = {
      sim::emptybus(),  // no cards at all
      busofports({portwith(1, {}), portwith(2, {}), portwith(3, {})}),
      busofports({{{"port", 1}, {"adapter", false}}, portwith(2, {})}),
  };
  for (const nlohmann::json& document : buses) {
    SCOPED_TRACE(document.dump());
    console::TestConsole fresh;
    bindconsole(fresh);
    bus = std::make_unique<sim::testing::TestBus>(document);
    fresh.whenidle([](console::TestConsole& c) {
      ADD_FAILURE() << "the program went on";
      c.presskeys({0x1B});
    });
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(fresh.standardoutput(), "Unable to find any buttons on any port\n");
    EXPECT_TRUE(fresh.finished());
    // Printed after the terminal was given back, so not drawn into the screen.
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(fresh.model().rowbytes(r), std::string(80, ' ')) << r;
  }
}

TEST_F(Discovery, OnlyOtherFamiliesOnTheFirstAnsweringPortEndTheProgram) {
  makebus(busofports({portwith(1, {button(after), button("02 11 22 33 44 55 66")}),
                 portwith(2, {clockbutton(a, registerpage(0))})}));
  sim::testing::BusRecorder second(bus->machine.port(2)->bus);
  EXPECT_EQ(run(), 1);
  const std::string walk = "found family code:2\nfound family code:1\n";
  EXPECT_EQ(console.standardoutput(),
            walk + walk + "\nAt least one KT6208-compatible device must be connected\n");
  EXPECT_EQ(second.slotcount(), 0u) << "LPT2 was tried";
  expectcleared();
}

struct Move {
  bool up;
  std::uint8_t serial;
  int position;
};

struct WalkCase {
  const char* name;
  std::vector<const char*> roms;
  std::vector<Move> moves;
};

TEST_F(Discovery, UpAndDownMoveAmongTheCompatibleDevices) {
  const WalkCase cases[] = {
      {"one alone", {a}, {{true, 0x0A, 1}, {false, 0x0A, 1}, {false, 0x0A, 1}}},
      {"two only", {a, b}, {{true, 0x0B, 2}, {true, 0x0A, 1}, {false, 0x0B, 2}, {false, 0x0A, 1}}},
      // Up on the last compatible device passes the end once and wraps to the first.
      {"another family last", {a, b, after}, {{true, 0x0B, 2}, {true, 0x0A, 1}, {false, 0x0B, 2}}},
      // Down lands on the place counted among all devices: from A (1) it counts 2 and
      // stops on A itself, second on the bus.
      {"another family first, down from the first", {before, a, b}, {{false, 0x0A, 2}}},
      // From B (2) it lands on the 08h button, falls back to A and steps the position back.
      {"another family first, down from the last", {before, a, b}, {{true, 0x0B, 2}, {false, 0x0A, 2}}},
      {"another family first, up passes over it", {before, a, b}, {{true, 0x0B, 2}, {true, 0x0A, 1}}},
  };
  for (const WalkCase& walk : cases) {
    SCOPED_TRACE(walk.name);
    nlohmann::json devices = nlohmann::json::array();
    for (const char* rom : walk.roms) devices.push_back(button(rom));
    makebus(busofports({{{"port", 1}, {"adapter", true}, {"devices", devices}}}));
    startup();
    expectcurrent(0x0A, 1);
    for (const Move& move : walk.moves) {
      SCOPED_TRACE(move.up ? "up" : "down");
      if (move.up) {
        nextcompatible();
      } else {
        prevcompatible();
      }
      expectcurrent(move.serial, move.position);
    }
  }
}

TEST_F(Discovery, DownWritesATraceLineForEveryDeviceOnTheBus) {
  startwith({button(before), button(a), button(b)});
  const std::size_t before = console.standardoutput().size();
  prevcompatible();
  const std::string lines = console.standardoutput().substr(before);
  EXPECT_GE(linecount(lines, "found family code:8\n"), 1);
  EXPECT_GE(linecount(lines, "found family code:4\n"), 1);
  EXPECT_GE(linecount(lines, "found family code:84\n"), 1);
  EXPECT_EQ(compatiblecount, 2);
}

TEST_F(Discovery, UpWithTheCurrentDeviceRemovedEndsTheProgram) {
  startwith({button(a)});
  bus->device(1, 0).setattached(false);
  EXPECT_EQ(endstatus(nextcompatible), 1);
  EXPECT_TRUE(console.finished());
  const std::string out = console.standardoutput();
  const std::string message = "\nAt least one KT6208-compatible device must be connected\n";
  EXPECT_EQ(out.substr(out.size() - message.size()), message);
  expectcleared();
}

TEST_F(Discovery, DownWithTheCurrentDeviceRemovedKeepsItCurrent) {
  startwith({button(a), button(b)});
  for (std::size_t i = 0; i < 2; ++i) bus->device(1, i).setattached(false);
  // From position 1 the position becomes the count of compatible devices seen: none.
  EXPECT_EQ(endstatus(prevcompatible), -1);
  expectcurrent(0x0A, 0);
  EXPECT_EQ(compatiblecount, 0);

  startwith({button(a), button(b)});
  nextcompatible();
  for (std::size_t i = 0; i < 2; ++i) bus->device(1, i).setattached(false);
  EXPECT_EQ(endstatus(prevcompatible), -1);
  expectcurrent(0x0B, 1);
  EXPECT_FALSE(console.finished());
}

}  // namespace
}  // namespace clockview::testing
