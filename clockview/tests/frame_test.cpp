// SPDX-License-Identifier: MIT
#include "clockview/frame.h"

#include <gtest/gtest.h>

#include <string>

#include "clockview/display.h"
#include "console/testconsole.h"

namespace clockview {
namespace {

// Checks the fixed parts of the screen that the frame functions draw: title and status lines,
// working window, legend and warning pages. The fixture binds its own test console, which the
// drawing functions then reach without being passed it, so binding has to come before the first of
// them is called. The tests then compare whole rows of 80 cells, characters and colours
// separately, because a stray cell beside the expected text matters as much as the text. Row 25
// lies below the area these functions use and shows whether a clear or scroll went too far.
const std::string blankrow(80, ' ');

// A row as it should read: text from the given column, blanks around it.
std::string rowwith(int column, const std::string& text) {
  // Columns count from 1 and string positions from 0, so rowwith(39, "KEYS") fills positions 38 to
  // 41. The text must end by column 80, as a longer one would lengthen the row and no screen row
  // could equal it.
  std::string row = blankrow;
  row.replace(column - 1, text.size(), text);
  return row;
}

// Two characters stand for the colours of one cell, so a row of colours is a string of 160
// characters.
std::string colours(const char* pair) {
  std::string row;
  for (int i = 0; i < 80; ++i) row += pair;
  return row;
}

// A new console is made for every test, so a window, colour or queued key left by one cannot reach
// the next.
class Frame : public testing::Test {
 protected:
  void SetUp() override {
    bindconsole(console);
    // As start-up leaves it: the whole screen cleared in the terminal's own colours.
    console.window(1, 1, 80, 25);
    console.clrscr();
  }
  std::string row(int r) const { return console.model().rowbytes(r); }
  std::string rowcolours(int r) const { return console.model().rowattributes(r); }
  void expectrow25untouched() {
    EXPECT_EQ(row(25), blankrow);
    EXPECT_EQ(rowcolours(25), colours(".."));
  }
  console::TestConsole console;
};

TEST_F(Frame, CentringPutsTheExtraSpaceOnTheRight) {
  // The column is (80 - length) / 2 + 1, rounded down. The 25 characters of the prompt give 55 / 2
  // = 27 and so column 28, with 27 blanks before it and 28 behind. At 79 characters the single
  // blank falls on the right, in column 80.
  const std::pair<std::string, int> cases[] = {
      {memorykeyline, 9}, {anykeyprompt, 28}, {"SCRATCH PAGE", 35}, {banner, 15},
      {std::string(80, 'x'), 1}, {std::string(79, 'x'), 1}, {"x", 40}, {"xy", 40},
  };
  int r = 1;
  for (const auto& [text, column] : cases) {
    // Starting in column 5 shows that the text is placed by its own length, not from where the
    // cursor stood, while the row is kept.
    console.gotoxy(5, r);
    centretext(text.c_str());
    EXPECT_EQ(row(r), rowwith(column, text)) << text;
    // Text of 80 characters ends in the last column and leaves no column behind it on that row, so
    // the cursor is checked for shorter text only.
    if (text.size() < 80) {
      EXPECT_EQ(console.wherex(), column + static_cast<int>(text.size())) << text;
      EXPECT_EQ(console.wherey(), r);
    }
    // The blank row between two cases takes up any cursor movement after a full row.
    r += 2;
  }
  EXPECT_EQ(std::string(memorykeyline).size(), 64u);
}

TEST_F(Frame, MemoryFrameDrawsTitleStatusAndWorkingWindow) {
  memoryframe();
  EXPECT_EQ(row(1), rowwith(15, "VELTRONIC KT6208/KT6241 DEMO PROGRAM -- SDK VER: 4.3"));
  EXPECT_EQ(rowcolours(1), colours("74"));
  EXPECT_EQ(row(24),
            rowwith(9, "PGUP, PGDN => CHANGE PAGE        F1 => LEGEND        ESC => QUIT"));
  EXPECT_EQ(rowcolours(24), colours("74"));
  for (int r = 2; r <= 23; ++r) {
    EXPECT_EQ(row(r), blankrow) << r;
    EXPECT_EQ(rowcolours(r), colours("1E")) << r;
  }
  expectrow25untouched();
  const console::Rect w = console.model().currentwindow();
  EXPECT_EQ(w.left, 1);
  EXPECT_EQ(w.top, 2);
  EXPECT_EQ(w.right, 80);
  EXPECT_EQ(w.bottom, 23);
  // wherex and wherey count from the window's corner, so row 1 here is screen row 2. The model's
  // cursorrow, used in the next test, counts screen rows.
  EXPECT_EQ(console.wherex(), 1);
  EXPECT_EQ(console.wherey(), 1);
  EXPECT_EQ(console.model().attribute(), 0x1E);
}

TEST_F(Frame, StatusAndTitleLinesLeaveTheirWindowInForce) {
  memoryframe();
  // This text lands on screen row 2 and has to survive the changes of window below.
  console.cputs("work");
  statusline();
  EXPECT_EQ(row(24), blankrow);
  EXPECT_EQ(rowcolours(24), colours("74"));
  EXPECT_EQ(console.model().cursorrow(), 24);
  centretext("KEYS");
  EXPECT_EQ(row(24), rowwith(39, "KEYS"));
  titleline();
  EXPECT_EQ(console.model().cursorrow(), 1);
  EXPECT_EQ(console.wherex(), 67);  // just behind the banner
  workwindow();  // clears nothing
  EXPECT_EQ(row(2), rowwith(1, "work"));
  EXPECT_EQ(console.model().cursorrow(), 2);
  EXPECT_EQ(console.model().attribute(), 0x1E);
}

TEST_F(Frame, LegendPage) {
  memoryframe();
  console.type("x");
  showlegend();
  EXPECT_EQ(console.queuedkeys(), 0);
  const std::string bar = "\xB3";
  // Each line is 13 + 1 + 40 = 54 cells wide, which centres at (80 - 54) / 2 + 1 = column 14.
  const std::string rows[8] = {
      "   KEYSTROKE " + bar + "                 FUNCTION               ",
      std::string(13, '\xC4') + bar + std::string(40, '\xC4'),
      "         ESC " + bar + "                   QUIT                 ",
      "       ALT-T " + bar + " TOGGLE BETWEEN CLOCK AND MEMORY SCREENS",
      "     PAGE UP " + bar + " INCREMENT MEMORY PAGE BEING DISPLAYED  ",
      "   PAGE DOWN " + bar + " DECREMENT MEMORY PAGE BEING DISPLAYED  ",
      "  LARR, RARR " + bar + "             CHANGE FIELDS              ",
      "  UARR, DARR " + bar + " NEXT KT6208, PREVIOUS KT6208 ON BUS    ",
  };
  for (int r = 1; r <= 24; ++r) {
    std::string want = blankrow;
    if (r >= 4 && r <= 11) want = rowwith(14, rows[r - 4]);
    if (r == 20) want = rowwith(28, "PRESS ANY KEY TO CONTINUE");
    EXPECT_EQ(row(r), want) << "row " << r;
    EXPECT_EQ(rowcolours(r), colours("1E")) << "row " << r;
  }
  // The bar stands behind the 13 cells that start at column 14, hence column 27.
  EXPECT_EQ(console.model().cell(27, 4).code, 0xB3);
  expectrow25untouched();
  const console::Rect w = console.model().currentwindow();
  EXPECT_EQ(w.top, 1);
  EXPECT_EQ(w.bottom, 24);
}

TEST_F(Frame, TextPagesReadOneKeyCodeAndLeaveTheScanCode) {
  // An extended key arrives as two codes, 0 and then the scan code. The page ends on the 0, so 3Bh
  // and 48h are left to be read as the characters ";" and "H".
  const std::pair<std::uint8_t, char> keys[] = {{0x3B, ';'}, {0x48, 'H'}};
  for (auto [scan, left] : keys) {
    memoryframe();
    console.pressextended(scan);
    showlegend();
    ASSERT_EQ(console.queuedkeys(), 1);
    EXPECT_EQ(console.getch(), left);
    console.pressextended(scan);
    showwarning();
    ASSERT_EQ(console.queuedkeys(), 1);
    EXPECT_EQ(console.getch(), left);
  }
}

TEST_F(Frame, WarningPage) {
  memoryframe();
  console.type(" ");
  showwarning();
  EXPECT_EQ(console.queuedkeys(), 0);
  // All lines are brought to 56 characters, the width of the longest, so that the block keeps a
  // common left edge at column (80 - 56) / 2 + 1 = 13.
  auto pad = [](std::string line) {
    line.resize(56, ' ');
    return line;
  };
  const std::string lines[16] = {
      pad("   If any of the bits 0 - 2 (WPR, WPE, WPC) in byte 201H"),
      pad("are set to ON (1 binary) bits 0 - 4 (WPR, WPE, WPC, RO,"),
      pad("OSC) are PERMANENTLY and IRREVERSIBLY write protected."),
      pad("Also if bit 2 (WPC) is set to ON, bit 7 (DSEL) is write"),
      pad("protected."),
      pad("   If any of bits 0 - 2 are set and bit 3 (RO) is OFF,"),
      pad("once an alarm occurs only 1's can be read from the part."),
      pad("The bits mentioned above are defined as follows:"),
      pad("           WPR => Write protect real time clock"),
      pad("           WPE => Write protect elapse timer"),
      pad("           WPC => Write protect cycle counter"),
      pad("           RO  => Read only"),
      pad("           OSC => Oscillator"),
      pad("           DSEL => Delay Select"),
      pad("   If you do not fully understand the functions of these"),
      pad("bits please refer to the KT0090 Developers Kit."),
  };
  // Indexed by screen row, so element 0 stays unused.
  std::string want[25];
  for (int r = 1; r <= 24; ++r) want[r] = blankrow;
  want[1] = rowwith(35, "WARNING !!!");
  want[2] = rowwith(35, std::string(11, '\xC4'));
  for (int i = 0; i < 8; ++i) want[4 + i] = rowwith(13, lines[i]);
  for (int i = 8; i < 14; ++i) want[13 + i - 8] = rowwith(13, lines[i]);
  want[20] = rowwith(13, lines[14]);
  want[21] = rowwith(13, lines[15]);
  want[23] = rowwith(28, "PRESS ANY KEY TO CONTINUE");
  for (int r = 1; r <= 24; ++r) {
    EXPECT_EQ(row(r), want[r]) << "row " << r;
    EXPECT_EQ(rowcolours(r), colours("1E")) << "row " << r;
  }
  for (int r : {3, 12, 19, 22}) EXPECT_EQ(row(r), blankrow) << r;
  expectrow25untouched();
}

}  // namespace
}  // namespace clockview
