// SPDX-License-Identifier: MIT
// Clockset end to end on simulated buses: the exact output, the exit status and
// what the buttons hold afterwards.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "zebkit/buslink.h"
#include "clockset/clockset.h"
#include "sim/busfile.h"
#include "sim/filebus.h"
#include "sim/devices/clockmemory.h"
#include "sim/testing/testbus.h"

namespace {

constexpr std::int64_t start = sim::testing::teststart;
using sim::testing::busofports;
using sim::testing::portwith;

const std::string help =
    "\n               Clockset - sets the KT6208's clock to the"
    "\n               system time. After setting the clock it reads"
    "\n               the clock and displays the results as a"
    "\n               confirmation. Next it asks for data to write"
    "\n               into the first (of sixteen) RAM page. After"
    "\n               writing this data it reads the first RAM page"
    "\n               and displays the results as a confirmation"
    "\n\n               Note that this simple program only uses scanf"
    "\n               for input. Don't use spaces\n\n";
const std::string nokt6208 = "Unable to find any KT6208/KT6241s in KT8030\n";

std::string noadapter(const char* address) { return std::string("Unable to find KT8030 on port address ") + address + "\n"; }

// The dialogue's lines up to the prompt, for a button whose clock was set and read back at `start`.
std::string romline(const std::string& rom) {
  return "\nKT6208 Rom Data: " + rom + " \nSetting KT6208's clock to system time : Thu Dec 31 00:00:00 2026\n";
}
std::string uptoprompt(const std::string& rom) {
  return romline(rom) + "Time read from KT6208 : Thu Dec 31 00:00:00 2026\n\n" +
         "New string for first RAM page (<= 32 bytes) :";
}
std::string dialogue(const std::string& rom, const std::string& readback) {
  return uptoprompt(rom) + "Reading back data in first RAM page         :" + readback + "\n";
}

std::string utctext(std::int64_t seconds) {
  const auto when = static_cast<std::time_t>(seconds);
  std::tm fields{};
  gmtime_r(&when, &fields);
  return clockset::timetext(fields);
}

nlohmann::json button(const char* rom) { return {{"rom", rom}}; }

struct Outcome {
  int status;
  std::string output;
};

// Clockset on the bound platform, with `input` as standard input and the calendar at `start`.
Outcome runclockset(const std::string& input, const clockset::CalendarTime& calendar = [] { return start; }) {
  std::FILE* in = std::tmpfile();
  std::fwrite(input.data(), 1, input.size(), in);
  std::rewind(in);
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  const int status = clockset::run(in, out, calendar, utctext);
  std::fclose(out);
  std::fclose(in);
  Outcome outcome{status, std::string(text, size)};
  std::free(text);
  return outcome;
}

std::vector<std::uint8_t> page0(sim::Device& device) {
  std::vector<std::uint8_t> bytes;
  for (std::uint16_t address = 0; address < 32; ++address)
    bytes.push_back(dynamic_cast<sim::ClockMemory&>(device).memoryat(address));
  return bytes;
}

std::vector<std::uint8_t> textpage(const std::string& text) {
  std::vector<std::uint8_t> bytes(32, 0);
  std::copy(text.begin(), text.end(), bytes.begin());
  return bytes;
}

TEST(Clockset, TwoButtonsOnOnePortInSearchOrderTakeTwoWordsOfOneLine) {
  sim::testing::TestBus bus(
      busofports({portwith(1, {button("04 01 00 00 00 00 00"), button("04 02 00 00 00 00 00")})}), start);
  const Outcome outcome = runclockset("alpha beta\n");
  EXPECT_EQ(outcome.output, help + dialogue("04 02 00 00 00 00 00 9A", "alpha") +
                                dialogue("04 01 00 00 00 00 00 C3", "beta") + noadapter("0278") +
                                noadapter("03BC"));
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(page0(bus.device(1, 1)), textpage("alpha"));
  EXPECT_EQ(page0(bus.device(1, 0)), textpage("beta"));
}

TEST(Clockset, OtherFamilyOnPort1AndAKT6241OnPort2WithATenLetterWord) {
  nlohmann::json bare = {{"port", 3}, {"adapter", false}};
  sim::testing::TestBus bus(
      busofports({portwith(1, {{{"rom", "01 A0 B1 C2 D3 E4 F5"}, {"overdrive", false}}}),
             portwith(2, {button("84 3C 1A 00 00 00 00")}), bare}),
      start);
  const Outcome outcome = runclockset("tenletters\n");
  EXPECT_EQ(outcome.output,
            help + nokt6208 + dialogue("84 3C 1A 00 00 00 00 32", "tenletters") + noadapter("03BC"));
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(page0(bus.device(2, 0)), textpage("tenletters")) << "ten characters, then 22 zero bytes";
}

TEST(Clockset, AnAdapterWithoutButtonsReadsAsNoAdapter) {
  sim::testing::TestBus bus(busofports({portwith(1, {})}), start);
  const Outcome outcome = runclockset("unused\n");
  EXPECT_EQ(outcome.output, help + noadapter("0378") + noadapter("0278") + noadapter("03BC"));
  EXPECT_EQ(outcome.status, 0);
}

// What one button's page 0 receives, and what the read-back line shows, for the input typed.
TEST(Clockset, PageZeroTakesTheFirst31CharactersOfTheFirstWord) {
  const std::string letters31 = "abcdefghijklmnopqrstuvwxyz01234";
  struct Case {
    const char* what;
    std::string input;
    std::string stored;
  };
  const Case cases[] = {
      {"end of input", "", ""},
      {"only white space", " \n\t\n", ""},
      {"leading white space", "  \n\tlead  trail\n", "lead"},
      {"31 characters", letters31 + "\n", letters31},
      {"32 characters", letters31 + "5\n", letters31},
      {"79 characters", letters31 + std::string(48, 'x'), letters31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::testing::TestBus bus(busofports({portwith(1, {button("04 3C 1A 00 00 00 00")})}), start);
    const Outcome outcome = runclockset(c.input);
    EXPECT_EQ(outcome.output,
              help + dialogue("04 3C 1A 00 00 00 00 A5", c.stored) + noadapter("0278") + noadapter("03BC"));
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(page0(bus.device(1, 0)), textpage(c.stored));
  }
}

// The input holds a word of at most 79 characters; the rest of a longer one is dropped,
// also when a zero byte inside the word would make it look short.
TEST(Clockset, TheRestOfAWordLongerThan79CharactersIsDropped) {
  const std::string withzero = std::string(10, 'w') + '\0' + std::string(189, 'w');
  for (const std::string& word : {std::string(79, 'w'), std::string(80, 'w'), std::string(200, 'w'), withzero}) {
    SCOPED_TRACE(word.size());
    sim::testing::TestBus bus(
        busofports({portwith(1, {button("04 01 00 00 00 00 00"), button("04 02 00 00 00 00 00")})}), start);
    const Outcome outcome = runclockset(word + " next\n");
    // The read-back line shows page 0 up to its first zero byte.
    const std::string shown = word.substr(0, std::min<std::size_t>(word.find('\0'), 31));
    EXPECT_EQ(outcome.output, help + dialogue("04 02 00 00 00 00 00 9A", shown) +
                                  dialogue("04 01 00 00 00 00 00 C3", "next") + noadapter("0278") +
                                  noadapter("03BC"));
  }
}

TEST(Clockset, ClockSettingChangesOnlyTheClockAndOSC) {
  // Status and control without flags or protect bits, the rest a pattern; the clock stopped.
  std::vector<std::uint8_t> before(32);
  for (std::size_t i = 0; i < before.size(); ++i) before[i] = static_cast<std::uint8_t>(0x30 + 7 * i);
  before[0] = 0xA8;
  before[1] = 0x68;  // STP, MAN, RO; OSC off
  nlohmann::json kt6208 = button("04 3C 1A 00 00 00 00");
  kt6208["registers"] = sim::hextext(before.data(), before.size());
  kt6208["saved_at"] = start - 1000;
  sim::testing::TestBus bus(busofports({portwith(1, {kt6208})}), start);
  ASSERT_EQ(runclockset("word\n").status, 0);

  std::vector<std::uint8_t> expected = before;
  expected[1] |= 0x10;
  for (int i = 0; i < 4; ++i) expected[3 + i] = static_cast<std::uint8_t>(start >> (8 * i));
  const auto after = dynamic_cast<sim::ClockMemory&>(bus.device(1, 0)).registers();
  EXPECT_EQ(std::vector<std::uint8_t>(after.begin(), after.end()), expected);
}

// Takes a button off the bus at the start of the n-th select after the tool first
// read the calendar, which it does right before it sets the clock.
class Unplug {
 public:
  Unplug(sim::Bus& bus, sim::Device& device, int select) {
    bus.setlistener([this, &device, select](const sim::Bus::Slot& slot) {
      // A bus reset is two reset slots in a row; count the first.
      if (slot.reset && !lastreset_ && armed_ && ++selects_ == select) device.setattached(false);
      lastreset_ = slot.reset;
    });
  }
  clockset::CalendarTime calendar() {
    return [this] {
      armed_ = true;
      return start;
    };
  }

 private:
  bool armed_ = false;
  bool lastreset_ = false;
  int selects_ = 0;
};

TEST(Clockset, AButtonThatLeavesTheBusEndsTheRunWithStatus1) {
  const std::string rom = "04 3C 1A 00 00 00 00 A5";
  struct Case {
    int select;
    std::string output;
  };
  const Case cases[] = {
      {1, romline(rom) + "Unable to set time in KT6208\n"},  // page 16 read
      {2, romline(rom) + "Unable to set time in KT6208\n"},  // write scratchpad
      {3, romline(rom) + "Unable to set time in KT6208\n"},  // copy
      {4, romline(rom) + "Unable to read back time from KT6208\n"},
      {5, uptoprompt(rom) + "Unable to write KT6208's RAM\n"},  // write scratchpad
      {6, uptoprompt(rom) + "Unable to write KT6208's RAM\n"},  // copy
      {7, uptoprompt(rom) + "Unable to write KT6208's RAM\n"},  // page 0 read-back
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.select);
    // A second button that must not be reached.
    sim::testing::TestBus bus(
        busofports({portwith(1, {button("04 3C 1A 00 00 00 00")}), portwith(2, {button("04 01 00 00 00 00 00")})}), start);
    Unplug unplug(bus.machine.port(1)->bus, bus.device(1, 0), c.select);
    const Outcome outcome = runclockset("word\n", unplug.calendar());
    EXPECT_EQ(outcome.output, help + c.output);
    EXPECT_EQ(outcome.status, 1);
  }
}

TEST(Clockset, LocalTimeTextFollowsTheHostTimeZone) {
  const char* saved = std::getenv("TZ");
  const std::string previous = saved != nullptr ? saved : "";
  struct Case {
    const char* zone;
    std::int64_t seconds;
    const char* text;
  };
  const Case cases[] = {
      {"UTC0", start, "Thu Dec 31 00:00:00 2026\n"},
      {"CET-1", start, "Thu Dec 31 01:00:00 2026\n"},
      {"EST5", start + 4 * 86400 + 3661, "Sun Jan 03 20:01:01 2027\n"},
      {"UTC0", 0, "Thu Jan 01 00:00:00 1970\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    setenv("TZ", c.zone, 1);
    tzset();
    EXPECT_EQ(clockset::hostlocaltext(c.seconds), c.text);
  }
  if (saved != nullptr) setenv("TZ", previous.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

class ClocksetOnBusFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/clockset_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    path = folder + "/bus.json";
    nlohmann::json kt6208 = button("04 3C 1A 00 00 00 00");
    kt6208["registers"] = std::string(64, '0');
    kt6208["saved_at"] = start - 3600;
    kt6208["pages"] = {"4F4C44"};  // "OLD"
    std::ofstream(path) << busofports({portwith(1, {kt6208})}).dump(2);
  }
  void TearDown() override {
    std::remove(path.c_str());
    std::remove((path + ".lock").c_str());
    rmdir(folder.c_str());
  }
  nlohmann::json saved() {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return nlohmann::json::parse(text.str())["ports"][0]["devices"][0];
  }
  std::unique_ptr<sim::FileBus> open() {
    auto bus = sim::FileBus::open(path, sim::testing::fixedcalendar());
    buslink::startrun(*bus);
    return bus;
  }

  std::string folder;
  std::string path;
};

TEST_F(ClocksetOnBusFile, HoldsTheClockThatWasSetAndPageZeroAsWritten) {
  {
    auto bus = open();
    ASSERT_EQ(runclockset("zebkit\n").status, 0);
  }
  const nlohmann::json device = saved();
  // Control 10h (OSC), then the clock's seconds at 203h, least significant byte first.
  EXPECT_EQ(device["registers"].get<std::string>().substr(0, 14), "001000009B356B");
  EXPECT_EQ(device["registers"].get<std::string>().substr(14), std::string(50, '0'));
  EXPECT_EQ(device["pages"][0], "7A65626B6974" + std::string(52, '0'));
  EXPECT_EQ(device["saved_at"], start);
}

TEST_F(ClocksetOnBusFile, KeepsTheWritesMadeBeforeAButtonLeft) {
  auto bus = open();
  Unplug unplug(bus->port(1)->bus, *bus->port(1)->bus.devices()[0], 5);
  ASSERT_EQ(runclockset("zebkit\n", unplug.calendar()).status, 1);
  // Read while the program still holds the bus: the clock setting was saved when it completed.
  const nlohmann::json device = saved();
  EXPECT_EQ(device["registers"].get<std::string>().substr(0, 14), "001000009B356B");
  EXPECT_EQ(device["pages"][0], "4F4C44" + std::string(58, '0'));
}

}  // namespace
