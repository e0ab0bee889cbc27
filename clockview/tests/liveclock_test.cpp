// SPDX-License-Identifier: MIT
// The live clock on the memory screen: time and date once a second, alarm notices, the
// tick of a running oscillator, and page 16 kept live.
#include "clockview/liveclock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "buttons/memory.h"
#include "programtest.h"

namespace clockview::testing {
namespace {

constexpr char rom[] = "04 3C 1A 00 00 00 00";
constexpr std::uint8_t osc = 0x10;
constexpr int clockrow = 5;  // screen row
constexpr int pagerow = 21;

class LiveClock : public ProgramTest {
 protected:
  void showing(const Bytes& registers, std::initializer_list<Bytes> pages = {}) {
    makebus(busofports({portwith(1, {clockbutton(rom, registers, pages)})}));
  }
  std::string time() const { return cells(38, clockrow, 8); }
  std::string date() const { return cells(63, clockrow, 10); }
  long ticks() const {
    return std::count(console.speaker().begin(), console.speaker().end(), "tone 5000");
  }
  // Overwrites the notice rows, leaving the typing cursor where it was.
  void blanknotices() {
    const int x = console.wherex();
    const int y = console.wherey();
    for (int r = 6; r <= 8; ++r) {
      console.gotoxy(1, r);
      console.cputs(std::string(79, '-').c_str());
    }
    console.gotoxy(x, y);
  }
  std::string blockhex(int screenrow) const { return cells(9, screenrow, 48); }
};

TEST_F(LiveClock, FollowsThePcsSecondsAndTicksOncePerUpdateWhileOscIsOn) {
  showing(registerpage(start, osc));
  then([this] {
    EXPECT_EQ(time(), "00:00:00");
    EXPECT_EQ(date(), "12/31/2026");
    // Start-up silences the speaker; then one 1 ms tick at 5000 Hz.
    EXPECT_EQ(console.speaker(),
              (std::vector<std::string>{"delay 0", "off", "tone 5000", "delay 1", "off"}));
    console.type("ab");
  });
  then([this] { EXPECT_EQ(ticks(), 1) << "drawn again within the same second"; });
  advance();
  then([this] {
    EXPECT_EQ(time(), "00:00:01");
    EXPECT_EQ(ticks(), 2);
    // The typing cursor came back.
    EXPECT_EQ(cursor(), std::make_pair(60, 13));
  });
  advance(86400 + 3661);
  then([this] {
    EXPECT_EQ(time(), "01:01:02");
    EXPECT_EQ(date(), "01/01/2027");
    EXPECT_EQ(ticks(), 3);
  });
  EXPECT_EQ(runprogram(), 0);
}

TEST_F(LiveClock, AClockWithOscOffShowsTheSameTimeAndNeverTicks) {
  showing(registerpage(start + 45296));
  advance();
  advance();
  then([this] {
    EXPECT_EQ(time(), "12:34:56");
    EXPECT_EQ(ticks(), 0);
  });
  EXPECT_EQ(runprogram(), 0);
}

struct CountCase {
  std::uint32_t count;
  const char* time;
  const char* date;
};

void PrintTo(const CountCase& c, std::ostream* out) { *out << c.count; }

class ClockCount : public LiveClock, public ::testing::WithParamInterface<CountCase> {};

TEST_P(ClockCount, ShowsAsTimeAndDateOrZerosWithTheTopBitSet) {
  showing(registerpage(GetParam().count));
  then([this] {
    EXPECT_EQ(time(), GetParam().time);
    EXPECT_EQ(date(), GetParam().date);
  });
  EXPECT_EQ(runprogram(), 0);
}

INSTANTIATE_TEST_SUITE_P(Counts, ClockCount,
                         ::testing::Values(CountCase{0x80000000u, "00:00:00", "00/00/0000"},
                                           CountCase{0xFFFFFFFFu, "00:00:00", "00/00/0000"},
                                           CountCase{0, "00:00:00", "01/01/1970"},
                                           CountCase{0x7FFFFFFFu, "03:14:07", "01/19/2038"}));

TEST_F(LiveClock, AllThreeAlarmFlagsGiveThreeNoticesInEveryUpdate) {
  // Write-protected with RO clear after an alarm: the button reads only 1 bits, so the
  // flags stay set, the clock has no date and OSC reads on.
  Bytes registers = registerpage(start, 0x01);
  registers[0] = 0x01;
  showing(registers);
  for (int update = 0; update < 2; ++update) {
    then([this] {
      EXPECT_EQ(alarmflags, 0x07);
      // Centred: from column 23, then 24.
      EXPECT_EQ(cells(23, 7, 35), "A REAL TIME CLOCK ALARM HAS OCCURED");
      EXPECT_EQ(cells(24, 8, 33), "AN ELAPSE TIMER ALARM HAS OCCURED");
      EXPECT_EQ(cells(24, 9, 33), "A CYCLE COUNTER ALARM HAS OCCURED");
      EXPECT_EQ(time(), "00:00:00");
      EXPECT_EQ(date(), "00/00/0000");
      blanknotices();
    });
    advance();
  }
  then([this] { EXPECT_EQ(ticks(), 3); });
  EXPECT_EQ(runprogram(), 0);
}

TEST_F(LiveClock, ANoticeStaysUntilTheScreenIsDrawnAgain) {
  Bytes registers = registerpage(start);
  registers[0] = 0x02;  // ETF; reading 200h clears it
  showing(registers);
  then([this] { EXPECT_EQ(cells(24, 8, 33), "AN ELAPSE TIMER ALARM HAS OCCURED"); });
  advance();
  then([this] {
    EXPECT_EQ(alarmflags, 0);
    EXPECT_EQ(cells(24, 8, 33), "AN ELAPSE TIMER ALARM HAS OCCURED");
    EXPECT_EQ(row(7), std::string(80, ' '));
    console.pressextended(0x3B);  // F1, then any key: the screen is drawn anew
    console.type(" ");
  });
  then([this] { EXPECT_EQ(row(8), std::string(80, ' ')); });
  EXPECT_EQ(runprogram(), 0);
}

TEST_F(LiveClock, ADeviceThatStopsAnsweringKeepsItsLastBytesAndStopsTicking) {
  showing(registerpage(start, osc));
  then([this] { console.pressextended(0x51); });  // page 16 on screen
  advance();
  std::string screen;
  then([this, &screen] {
    EXPECT_EQ(time(), "00:00:01");
    EXPECT_EQ(ticks(), 2);
    bus->device(1, 0).setattached(false);
    screen = console.dump(true);
  });
  advance();
  advance();
  then([this, &screen] {
    EXPECT_FALSE(clockview::pageanswered);
    EXPECT_EQ(ticks(), 2);
    EXPECT_EQ(console.dump(true), screen);
    console.pressextended(0x48);  // Up: no compatible device is left
  });
  EXPECT_EQ(runprogram(), 1);
  const std::string message = "\nAt least one KT6208-compatible device must be connected\n";
  const std::string& out = console.standardoutput();
  EXPECT_EQ(out.substr(out.size() - message.size()), message);
}

TEST_F(LiveClock, TheRegisterPageOnScreenIsDrawnAgainEverySecond) {
  Bytes page0;
  page0.fill(0x5A);
  showing(registerpage(start, osc), {page0});
  then([this, page0] {
    // Another page on screen is left alone, though the buffer now holds page 16.
    EXPECT_EQ(blockhex(pagerow), hexhalf(page0, 0));
    console.pressextended(0x51);
  });
  for (int second = 0; second < 2; ++second) {
    advance();
    then([this] {
      const Bytes registers = clockat(1, 0).registers();
      EXPECT_EQ(blockhex(pagerow), hexhalf(registers, 0));
      EXPECT_EQ(blockhex(pagerow + 1), hexhalf(registers, 16));
      EXPECT_EQ(registers, pagebuffer);
    });
  }
  then([this] {
    const auto shown = static_cast<std::uint32_t>(start + 2);
    EXPECT_EQ(cells(18, pagerow, 12), hexhalf(registerpage(shown), 0).substr(9, 12));
  });
  EXPECT_EQ(runprogram(), 0);
}

}  // namespace
}  // namespace clockview::testing
