// SPDX-License-Identifier: MIT
// The program on the test console and a simulated bus: buses built from bus-file fields,
// steps run whenever the program wants a key, and the screen read back cell by cell.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "clockview/display.h"
#include "clockview/memoryscreen.h"
#include "clockview/programend.h"
#include "console/testconsole.h"
#include "sim/busfile.h"
#include "sim/devices/clockmemory.h"
#include "sim/hexfield.h"
#include "sim/testing/testbus.h"

namespace clockview::testing {

inline constexpr std::int64_t start = sim::testing::teststart;
using sim::testing::busofports;
using sim::testing::portwith;

using Bytes = std::array<std::uint8_t, 32>;

inline std::string hex(const std::uint8_t* bytes, std::size_t size) { return sim::hextext(bytes, size, true); }
template <std::size_t N>
std::string hex(const std::array<std::uint8_t, N>& bytes) {
  return hex(bytes.data(), N);
}

// A register page with the clock at `clock`, and the control byte given.
inline Bytes registerpage(std::uint32_t clock, std::uint8_t control = 0) {
  Bytes page{};
  page[1] = control;
  for (int i = 0; i < 4; ++i) page[3 + i] = static_cast<std::uint8_t>(clock >> (8 * i));
  return page;
}

inline nlohmann::json button(const char* rom) { return {{"rom", rom}}; }

// A KT6208 with its registers saved at `start`, and memory pages from page 0.
inline nlohmann::json clockbutton(const char* rom, const Bytes& registers,
                                  std::initializer_list<Bytes> pages = {}) {
  nlohmann::json entry = {{"rom", rom},
                          {"registers", sim::hextext(registers.data(), registers.size())},
                          {"saved_at", start}};
  nlohmann::json list = nlohmann::json::array();
  for (const Bytes& page : pages) list.push_back(sim::hextext(page.data(), page.size()));
  entry["pages"] = list;
  return entry;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { bindconsole(console); }

  void makebus(const nlohmann::json& document, std::int64_t calendar = start) {
    bus = std::make_unique<sim::testing::TestBus>(document, calendar);
    setclock(calendar);
  }
  // The bus calendar and the PC's time of day (UTC) together.
  void setclock(std::int64_t seconds) {
    bus->calendar = seconds;
    console::TimeOfDay time;
    time.hour = static_cast<std::uint8_t>(seconds / 3600 % 24);
    time.minute = static_cast<std::uint8_t>(seconds / 60 % 60);
    time.second = static_cast<std::uint8_t>(seconds % 60);
    console.settime(time);
  }
  sim::ClockMemory& clockat(int port, std::size_t index) {
    return dynamic_cast<sim::ClockMemory&>(bus->device(port, index));
  }

  // Steps run one at each moment the program wants a key and none is queued, from the
  // second pass on (the first one draws the clock); after the last one, Esc. A step that
  // runs where the program waits for a key must press one.
  void then(std::function<void()> step) { steps_.push_back(std::move(step)); }
  // The PC's seconds and the bus calendar move on; the clock shows it two passes later.
  void advance(std::int64_t seconds = 1) {
    then([this, seconds] { setclock(bus->calendar + seconds); });
    then([] {});
  }
  // Once per test: the console is finished afterwards.
  int runprogram() {
    if (console.finished()) {
      ADD_FAILURE() << "the program already ran on this console";
      return -1;
    }
    steps_.insert(steps_.begin(), [] {});
    std::size_t next = 0;
    int escs = 0;
    console.whenidle([this, next, escs](console::TestConsole& c) mutable {
      if (next < steps_.size()) {
        steps_[next++]();
      } else if (c.queuedkeys() == 0) {
        // A screen that Esc does not leave would take it for ever.
        if (++escs > 1000) {
          std::fprintf(stderr, "the program does not end with Esc\n");
          std::abort();
        }
        c.presskeys({0x1B});
      }
    });
    return run();
  }

  // Screen rows, columns from 1.
  std::string row(int screenrow) const { return console.model().rowbytes(screenrow); }
  std::string cells(int column, int screenrow, std::size_t count) const {
    return row(screenrow).substr(static_cast<std::size_t>(column - 1), count);
  }
  std::string colours(int screenrow) const { return console.model().rowattributes(screenrow); }
  // The cursor in working-window terms (screen row minus 1).
  std::pair<int, int> cursor() const {
    return {console.model().cursorcolumn(), console.model().cursorrow() - 1};
  }

  console::TestConsole console;
  std::unique_ptr<sim::testing::TestBus> bus;

 private:
  std::vector<std::function<void()>> steps_;
};

// Two blanks-padded text rows of a block as the memory screen shows them: hex, then ASCII.
inline std::string hexhalf(const Bytes& bytes, int first) {
  std::string text;
  char cell[4];
  for (int i = first; i < first + 16; ++i) {
    std::snprintf(cell, sizeof cell, "%2.2X ", bytes[i]);
    text += cell;
  }
  return text;
}

}  // namespace clockview::testing
