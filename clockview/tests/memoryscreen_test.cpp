// SPDX-License-Identifier: MIT
// The memory screen and the main loop on the test console, cell by cell.
#include "clockview/memoryscreen.h"

#include <gtest/gtest.h>

#include <string>

#include "programtest.h"

namespace clockview::testing {
namespace {

// Runs the whole program against a simulated bus and checks the memory screen, the entry field and
// the bytes that reach the device. Steps are queued with then before runprogram is called, and
// they run in that order while the program does. A step that presses keys only queues them, so
// their effect is looked at in the step after it. Checks placed behind runprogram read the device
// as the program left it. Locals captured by reference have to live until runprogram returns.
constexpr char rom[] = "04 3C 1A 00 00 00 00";
// The first byte of the ROM text, 04, is not part of the number shown.
constexpr char serialline[] = "SERIAL NUMBER: [ 3C 1A 00 00 00 00 ]";

// Screen rows of the memory screen (working-window row + 1).
constexpr int serialrow = 3;
constexpr int clockrow = 5;
// A block of 32 bytes takes two rows of 16, so the scratchpad fills rows 14 and 15 and the page
// rows 21 and 22.
constexpr int scratchrow = 14;
constexpr int headingrow = 18;
constexpr int pagerow = 21;

Bytes filled(std::uint8_t value) {
  Bytes bytes;
  bytes.fill(value);
  return bytes;
}

// The text may have at most 32 characters, as the copy does not check the length. The default
// filling is the blank that Enter puts behind short text.
Bytes textbytes(const std::string& text, std::uint8_t rest = ' ') {
  Bytes bytes = filled(rest);
  std::copy(text.begin(), text.end(), bytes.begin());
  return bytes;
}

// The placeholder rule: 00h-19h and 80h-FFh show as ".".
Bytes mixed() {
  Bytes bytes{};
  const std::uint8_t values[] = {0x00, 0x07, 0x0A, 0x19, 0x1A, 0x1B, 0x20, 0x41,
                                 0x7A, 0x7E, 0x7F, 0x80, 0xB3, 0xFE, 0xFF, 0x0D};
  // The 16 values fill both halves. They include both sides of each limit: 19h and 1Ah, 7Fh and
  // 80h.
  for (int i = 0; i < 32; ++i) bytes[i] = values[i % 16];
  // Replaces the 0Dh that would stand here, so that the two rows differ and a swap of them is
  // noticed.
  bytes[31] = 'z';
  return bytes;
}

// Bytes are compared as unsigned values, so B3h counts as above 7Fh and becomes a dot.
std::string asciihalf(const Bytes& bytes, int first) {
  std::string text;
  for (int i = first; i < first + 16; ++i)
    text += bytes[i] >= 0x1A && bytes[i] <= 0x7F ? static_cast<char>(bytes[i]) : '.';
  return text;
}

// A block row as the screen holds it: hex from column 9, ASCII from column 58.
std::string blockrow(const Bytes& bytes, int first) {
  // Sixteen bytes at three cells each make the 48 cells of hex. Positions 8 and 57 are columns 9
  // and 58.
  std::string row(80, ' ');
  row.replace(8, 48, hexhalf(bytes, first));
  row.replace(57, 16, asciihalf(bytes, first));
  return row;
}

std::string rowwith(int column, const std::string& text) {
  std::string row(80, ' ');
  row.replace(static_cast<std::size_t>(column - 1), text.size(), text);
  return row;
}

// A fresh scratchpad sends its one byte written (none yet: offset 0), then FFh.
Bytes freshscratch() {
  Bytes bytes = filled(0xFF);
  bytes[0] = 0x00;
  return bytes;
}

std::string repeated(const char* pair) {
  std::string text;
  for (int i = 0; i < 80; ++i) text += pair;
  return text;
}

constexpr std::uint8_t f1 = 0x3B;
constexpr std::uint8_t up = 0x48;
constexpr std::uint8_t pageup = 0x49;
constexpr std::uint8_t down = 0x50;
constexpr std::uint8_t pagedown = 0x51;

class MemoryScreen : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    // Pages 0 to 4 have contents that differ from each other, so showing or writing a neighbouring
    // page by mistake is noticed.
    makebus(busofports({portwith(1, {clockbutton(rom, registerpage(start), {mixed(), {}, filled(0x22), filled(0x33), filled(0x44)})})}));
  }
  void expectblock(int screenrow, const Bytes& bytes) {
    EXPECT_EQ(row(screenrow), blockrow(bytes, 0)) << screenrow;
    EXPECT_EQ(row(screenrow + 1), blockrow(bytes, 16)) << screenrow + 1;
  }
  std::string heading() const { return cells(30, headingrow, 23); }
  // Offset 0 gives the upper row of the field and offset 16 the lower one.
  std::string field(int offset) const {
    return cells(58, scratchrow + offset / 16, 16);
  }
  // Reads the simulated device itself, so a write is proved without relying on what the screen
  // shows.
  std::uint8_t memoryat(std::uint16_t address) { return clockat(1, 0).memoryat(address); }
  void pressextended(std::uint8_t scan) { console.pressextended(scan); }
};

TEST_F(MemoryScreen, ShowsSerialClockScratchpadAndPageInHexAndAscii) {
  then([this] {
    EXPECT_EQ(row(serialrow), rowwith(22, serialline));
    EXPECT_EQ(cells(11, clockrow, 16), "REAL TIME CLOCK:");
    EXPECT_EQ(cells(38, clockrow, 8), "00:00:00");
    EXPECT_EQ(cells(63, clockrow, 10), "12/31/2026");
    EXPECT_EQ(row(11), rowwith(35, "SCRATCH PAGE"));
    EXPECT_EQ(row(12), rowwith(35, std::string(12, '\xC4')));
    expectblock(scratchrow, freshscratch());
    EXPECT_EQ(row(headingrow), rowwith(30, "SECURE MEMORY PAGE # 00"));
    EXPECT_EQ(row(19), rowwith(30, std::string(23, '\xC4')));
    expectblock(pagerow, mixed());
    for (int r : {1, 24}) EXPECT_EQ(colours(r), repeated("74")) << r;
    for (int r = 2; r <= 23; ++r) EXPECT_EQ(colours(r), repeated("1E")) << r;
    // The cursor row counts within the working window, which starts on screen row 2, so 13 is
    // screen row 14.
    EXPECT_EQ(cursor(), std::make_pair(58, 13));
  });
  EXPECT_EQ(runprogram(), 0);
}

TEST_F(MemoryScreen, PageUpAndDownWrapThroughTheRegisterPage) {
  struct Step {
    std::uint8_t scan;
    const char* heading;
    Bytes shown;
  };
  // Page 16 sits between the last page and page 0: down from 0 reaches it, and up from it returns
  // to 0.
  const Step steps[] = {
      {pagedown, "SECURE MEMORY PAGE # 16", registerpage(start)},
      {pageup, "SECURE MEMORY PAGE # 00", mixed()},
      {pageup, "SECURE MEMORY PAGE # 01", Bytes{}},
      {pageup, "SECURE MEMORY PAGE # 02", filled(0x22)},
      {pageup, "SECURE MEMORY PAGE # 03", filled(0x33)},
      {pagedown, "SECURE MEMORY PAGE # 02", filled(0x22)},
  };
  // Typed before the first page change, so that every step can check that the field is kept.
  then([this] { console.type("ab"); });
  for (const Step& step : steps) {
    then([this, &step] { pressextended(step.scan); });
    then([this, &step] {
      SCOPED_TRACE(step.heading);
      EXPECT_EQ(heading(), step.heading);
      expectblock(pagerow, step.shown);
      // The typed text and the cursor behind it stay.
      EXPECT_EQ(field(0), "ab              ");
      EXPECT_EQ(cursor(), std::make_pair(60, 13));
      EXPECT_EQ(entrycount, 2);
    });
  }
  EXPECT_EQ(runprogram(), 0);
}

TEST_F(MemoryScreen, HelloAndEnterOnPage3WritesTheTextFollowedBySpaces) {
  then([this] {
    // Three presses lead from page 0 to page 3, whose 32 bytes start at 3 * 32 = 60h.
    for (int i = 0; i < 3; ++i) pressextended(pageup);
    console.type("HELLO\r");
  });
  then([this] {
    const Bytes hello = textbytes("HELLO");
    for (int i = 0; i < 32; ++i) EXPECT_EQ(memoryat(static_cast<std::uint16_t>(0x60 + i)), hello[i]) << i;
    expectblock(scratchrow, hello);
    expectblock(pagerow, hello);
    EXPECT_EQ(cells(9, pagerow, 18), "48 45 4C 4C 4F 20 ");
    EXPECT_EQ(heading(), "SECURE MEMORY PAGE # 03");
    EXPECT_EQ(entrycount, 0);
    EXPECT_EQ(cursor(), std::make_pair(58, 13));
  });
  EXPECT_EQ(runprogram(), 0);
  // Pages 2 and 4 around it untouched.
  EXPECT_EQ(memoryat(0x5F), 0x22);
  // 5Fh is the last byte of page 2 and 80h the first of page 4.
  EXPECT_EQ(memoryat(0x80), 0x44);
}

TEST_F(MemoryScreen, The17thCharacterGoesToTheSecondRowAndThe33rdIsDropped) {
  then([this] { console.type("a"); });
  then([this] {
    // The first character blanks both rows of the field.
    EXPECT_EQ(field(0), "a               ");
    EXPECT_EQ(field(16), std::string(16, ' '));
    console.type("bcdefghijklmnop");
  });
  then([this] {
    // With 16 characters typed the cursor already waits at the start of the second row, before the
    // 17th arrives.
    EXPECT_EQ(cursor(), std::make_pair(58, 14));
    console.type("q");
  });
  then([this] {
    EXPECT_EQ(cells(58, scratchrow + 1, 1), "q");
    // The fifteen characters before the @ complete the 32, which makes the @ the 33rd.
    console.type("rstuvwxyz012345@");
  });
  then([this] {
    EXPECT_EQ(field(0), "abcdefghijklmnop");
    EXPECT_EQ(field(16), "qrstuvwxyz012345");
    EXPECT_EQ(entrycount, 32);
    // Column 74 is one behind the last cell of the field, 58 + 16.
    EXPECT_EQ(cursor(), std::make_pair(74, 14));
    EXPECT_EQ(console.dump().find('@'), std::string::npos) << "the 33rd was echoed";
    console.type("\r");
  });
  EXPECT_EQ(runprogram(), 0);
  EXPECT_EQ(memoryat(0), 'a');
  EXPECT_EQ(memoryat(31), '5');
  // The first byte of page 1 is still zero, so the write stopped at the page's end.
  EXPECT_EQ(memoryat(32), 0x00);
}

TEST_F(MemoryScreen, BackspaceAfterThe16thCharacterGoesBackToTheFirstRow) {
  std::string screen;
  then([this, &screen] {
    screen = console.dump(true);
    console.presskeys({0x08});
  });
  then([this, &screen] {
    EXPECT_EQ(console.dump(true), screen) << "Backspace with nothing typed changed the screen";
    EXPECT_EQ(cursor(), std::make_pair(58, 13));
    console.type("abcdefghijklmnop\b");
  });
  then([this] {
    // From the start of the second row the cursor goes back to column 58 + 15 = 73 of the first.
    EXPECT_EQ(cursor(), std::make_pair(73, 13));
    EXPECT_EQ(field(0), "abcdefghijklmno ");
    EXPECT_EQ(entrycount, 15);
    // The removed character is blanked in the buffer as well as on the screen, since Enter writes
    // the buffer.
    EXPECT_EQ(entrytext[15], ' ');
    console.type("\b");
  });
  then([this] {
    EXPECT_EQ(cursor(), std::make_pair(72, 13));
    EXPECT_EQ(field(0), "abcdefghijklmn  ");
  });
  EXPECT_EQ(runprogram(), 0);
}

TEST_F(MemoryScreen, EnterOnTheRegisterPageWritesNothingAndKeepsTheText) {
  then([this] {
    pressextended(pagedown);
    console.type("KEEP\r");
  });
  then([this] {
    EXPECT_EQ(field(0), "KEEP            ");
    EXPECT_EQ(entrycount, 4);
    EXPECT_EQ(clockat(1, 0).registers(), registerpage(start));
    pressextended(pageup);
    // Enter alone writes KEEP to page 0, which shows that the text refused on page 16 was still
    // held in the buffer.
    console.type("\r");
  });
  then([this] {
    EXPECT_EQ(heading(), "SECURE MEMORY PAGE # 00");
    expectblock(pagerow, textbytes("KEEP"));
    EXPECT_EQ(entrycount, 0);
  });
  EXPECT_EQ(runprogram(), 0);
  EXPECT_EQ(memoryat(0), 'K');
  EXPECT_EQ(memoryat(4), ' ');
}

TEST_F(MemoryScreen, ControlCodesAreTypedLikeLetters) {
  then([this] { console.presskeys({0x07, 'a', 0x0A, 'b'}); });
  then([this] {
    // The bell leaves the cursor; the line feed moves it down a row.
    EXPECT_EQ(console.speaker().back(), "bell");
    EXPECT_EQ(cells(58, scratchrow, 1), "a");
    // The column is 59 because only the "a" moved the cursor to the right. The place on the screen
    // follows the cursor, while the buffer counts all four codes.
    EXPECT_EQ(cells(59, scratchrow + 1, 1), "b");
    EXPECT_EQ(entrycount, 4);
    console.type("\r");
  });
  EXPECT_EQ(runprogram(), 0);
  const std::uint8_t written[] = {0x07, 'a', 0x0A, 'b', ' '};
  // The codes are stored in the order typed, whatever the screen made of them, with blanks behind.
  for (std::uint16_t i = 0; i < 5; ++i) EXPECT_EQ(memoryat(i), written[i]) << i;
}

TEST_F(MemoryScreen, TheLegendLeavesAnExtendedKeysScanCodeToBeTyped) {
  then([this] {
    console.type("xy");
    pressextended(f1);
    // The legend ends on the 0 of F1; its 3Bh stays queued.
    pressextended(f1);
  });
  then([this] {
    EXPECT_EQ(row(1).find("VELTRONIC"), 14u);
    // The "xy" typed before the legend is gone, and the leftover 3Bh is the first character of a
    // new entry.
    EXPECT_EQ(field(0), ";               ");
    EXPECT_EQ(entrycount, 1);
    EXPECT_EQ(entrytext[0], ';');
    EXPECT_EQ(cursor(), std::make_pair(59, 13));
  });
  EXPECT_EQ(runprogram(), 0);
}

TEST_F(MemoryScreen, UpOrDownEmptiesTheFieldAndKeepsThePageNumber) {
  // Takes the place of the bus made in SetUp. The second device differs in serial number and in
  // page 1, so the screen shows which one is selected.
  makebus(busofports({portwith(1, {clockbutton(rom, registerpage(start), {mixed(), filled(0x11)}),
                          clockbutton("84 77 00 00 00 00 00", registerpage(start), {{}, filled(0x22)})})}));
  for (const std::uint8_t scan : {up, down}) {
    then([this, scan] {
      pressextended(pageup);
      console.type("abc");
      pressextended(scan);
    });
    then([this, scan] {
      // The serial line starts in column 22 and its first digits follow 17 characters later, in
      // column 39.
      const bool second = cells(39, serialrow, 2) == "77";
      EXPECT_EQ(second, scan == up);
      EXPECT_EQ(heading(), "SECURE MEMORY PAGE # 01");
      expectblock(pagerow, filled(second ? 0x22 : 0x11));
      expectblock(scratchrow, freshscratch());
      EXPECT_EQ(entrycount, 0);
      EXPECT_EQ(cursor(), std::make_pair(58, 13));
      // Back to page 0, so that Page Up in the next round reaches page 1 again.
      pressextended(pagedown);
    });
  }
  EXPECT_EQ(runprogram(), 0);
}

TEST_F(MemoryScreen, EscLeavesAClearedScreenInYellowOnBlue) {
  then([this] { console.type("abc"); });
  EXPECT_EQ(runprogram(), 0);
  EXPECT_TRUE(console.finished());
  // Row 25 is included, so the final clear covers the full screen and not just the working window.
  for (int r = 1; r <= 25; ++r) {
    EXPECT_EQ(row(r), std::string(80, ' ')) << r;
    EXPECT_EQ(colours(r), repeated("1E")) << r;
  }
}

}  // namespace
}  // namespace clockview::testing
