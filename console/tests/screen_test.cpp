// SPDX-License-Identifier: MIT
#include "console/screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "console/testconsole.h"

namespace console {
namespace {

struct CellWant {
  int column, row;  // screen terms
  char code;
  const char* colours;  // nullptr: not checked
};

struct ScreenCase {
  const char* name;
  std::function<void(Screen&)> act;
  int x, y;  // wherex, wherey afterwards
  int column, row;  // the cursor in screen terms
  std::vector<CellWant> cells;
};

// A 5 x 3 window at columns 11-15, rows 6-8, in the middle of a screen full of '.'.
void dotted(Screen& s) {
  s.window(1, 1, 80, 25);
  for (int i = 0; i < 80 * 25 - 1; ++i) s.put('.');
  s.window(11, 6, 15, 8);
}

const std::vector<ScreenCase> screencases = {
    {"WindowMovesCursorToItsCorner", [](Screen& s) { s.window(11, 6, 15, 8); },
     1, 1, 11, 6, {}},
    {"WindowThatDoesNotFitIsIgnored",
     [](Screen& s) {
       s.window(11, 6, 15, 8);
       s.gotoxy(2, 2);
       s.window(0, 1, 80, 25);
       s.window(1, 1, 81, 25);
       s.window(1, 0, 80, 25);
       s.window(1, 1, 80, 26);
       s.window(20, 5, 19, 6);
       s.window(1, 9, 80, 8);
     },
     2, 2, 12, 7, {}},
    {"OneCellWindowFits", [](Screen& s) { s.window(80, 25, 80, 25); }, 1, 1, 80, 25, {}},
    {"GotoxyInWindowTerms", [](Screen& s) { s.window(11, 6, 15, 8); s.gotoxy(5, 3); },
     5, 3, 15, 8, {}},
    {"GotoxyOutsideWindowIsIgnored",
     [](Screen& s) {
       s.window(11, 6, 15, 8);
       s.gotoxy(2, 2);
       s.gotoxy(6, 1);
       s.gotoxy(1, 4);
       s.gotoxy(0, 1);
       s.gotoxy(1, 0);
     },
     2, 2, 12, 7, {}},
    {"BellLeavesCursorAndCell",
     [](Screen& s) { dotted(s); s.gotoxy(2, 1); s.put(0x07); },
     2, 1, 12, 6, {{12, 6, '.', nullptr}}},
    {"BackspaceMovesLeftWithoutErasing",
     [](Screen& s) { dotted(s); s.put("ab\b"); },
     2, 1, 12, 6, {{11, 6, 'a', nullptr}, {12, 6, 'b', nullptr}}},
    {"BackspaceStopsAtWindowLeftEdge",
     [](Screen& s) { dotted(s); s.gotoxy(1, 2); s.put("\b\b"); },
     1, 2, 11, 7, {{10, 7, '.', nullptr}, {11, 7, '.', nullptr}}},
    {"LineFeedKeepsColumn",
     [](Screen& s) { dotted(s); s.put("ab\nc"); },
     4, 2, 14, 7, {{13, 7, 'c', nullptr}, {11, 7, '.', nullptr}}},
    {"CarriageReturnGoesToWindowLeftEdge",
     [](Screen& s) { dotted(s); s.put("abc\rX"); },
     2, 1, 12, 6, {{11, 6, 'X', nullptr}, {12, 6, 'b', nullptr}}},
    {"WrapsPastRightEdgeToNextRow",
     [](Screen& s) { dotted(s); s.put("abcdefg"); },
     3, 2, 13, 7,
     {{15, 6, 'e', nullptr}, {16, 6, '.', nullptr}, {11, 7, 'f', nullptr}, {12, 7, 'g', nullptr}}},
    {"ScrollsOnlyTheWindow",
     [](Screen& s) {
       dotted(s);
       s.textcolor(14);
       s.textbackground(1);
       s.put("11111222223333344");
     },
     3, 3, 13, 8,
     {{11, 6, '2', "1E"}, {11, 7, '3', "1E"}, {11, 8, '4', "1E"}, {13, 8, ' ', "1E"},
      {15, 8, ' ', "1E"}, {10, 6, '.', ".."}, {16, 8, '.', ".."}, {11, 5, '.', ".."},
      {11, 9, '.', ".."}}},
    {"LineFeedOnBottomRowScrolls",
     [](Screen& s) { dotted(s); s.put("a"); s.gotoxy(2, 3); s.put("\n"); },
     2, 3, 12, 8, {{11, 5, '.', nullptr}, {11, 6, '.', nullptr}, {12, 8, ' ', nullptr}}},
    {"LastCellOfWindowScrollsAtOnce",
     [](Screen& s) { dotted(s); s.gotoxy(5, 3); s.put("z"); },
     1, 3, 11, 8, {{15, 7, 'z', nullptr}, {15, 8, ' ', nullptr}}},
    {"ClearFillsWindowInCurrentColours",
     [](Screen& s) {
       dotted(s);
       s.gotoxy(3, 3);
       s.textbackground(7);
       s.textcolor(4);
       s.clear();
     },
     1, 1, 11, 6,
     {{11, 6, ' ', "74"}, {15, 8, ' ', "74"}, {10, 6, '.', ".."}, {16, 8, '.', ".."}}},
    {"ColoursOneHalfAtATime",
     [](Screen& s) {
       s.put("a");
       s.textcolor(4);
       s.put("b");
       s.textbackground(7);
       s.put("c");
       s.textcolor(15);
       s.put("d");
       s.textbackground(15);  // background has three bits
       s.textcolor(0x1E);     // text colour has four
       s.put("e");
     },
     6, 1, 6, 1,
     {{1, 1, 'a', ".."}, {2, 1, 'b', ".4"}, {3, 1, 'c', "74"}, {4, 1, 'd', "7F"},
      {5, 1, 'e', "7E"}}},
    {"EveryOtherCodeShows",
     [](Screen& s) { s.put(std::string("\x00\x1b\xc4\x19", 4)); },
     5, 1, 5, 1,
     {{1, 1, '\x00', nullptr}, {2, 1, '\x1b', nullptr}, {3, 1, '\xc4', nullptr},
      {4, 1, '\x19', nullptr}}},
    {"TeletypeWritesAtCursorKeepingColours",
     [](Screen& s) {
       s.textcolor(14);
       s.textbackground(1);
       s.window(1, 2, 80, 23);
       s.clear();
       s.gotoxy(5, 3);
       s.teletype("found\nx");
     },
     2, 4, 2, 5, {{5, 4, 'f', "1E"}, {9, 4, 'd', "1E"}, {1, 5, 'x', "1E"}}},
    {"TeletypeScrollsWholeScreen",
     [](Screen& s) {
       s.put("top");
       s.gotoxy(1, 25);
       s.put("bottom");
       s.teletype("\n");
     },
     1, 25, 1, 25, {{1, 1, ' ', nullptr}, {1, 24, 'b', nullptr}, {1, 25, ' ', nullptr}}},
    {"OutputAfterTeletypeStartsInsideWindow",
     [](Screen& s) {
       s.window(11, 6, 15, 8);
       s.teletype("\n\n\n\n\n");
       s.put("w");
     },
     2, 3, 12, 8, {{11, 8, 'w', nullptr}}},
};

class ScreenTable : public testing::TestWithParam<ScreenCase> {};

TEST_P(ScreenTable, Case) {
  const ScreenCase& c = GetParam();
  Screen s;
  c.act(s);
  EXPECT_EQ(s.wherex(), c.x);
  EXPECT_EQ(s.wherey(), c.y);
  EXPECT_EQ(s.cursorcolumn(), c.column);
  EXPECT_EQ(s.cursorrow(), c.row);
  for (const CellWant& w : c.cells) {
    const Cell& cell = s.cell(w.column, w.row);
    EXPECT_EQ(cell.code, static_cast<std::uint8_t>(w.code)) << "at " << w.column << "," << w.row;
    if (w.colours) {
      EXPECT_EQ(attributetext(cell), w.colours) << "at " << w.column << "," << w.row;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Screen, ScreenTable, testing::ValuesIn(screencases),
                         [](const testing::TestParamInfo<ScreenCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(Screen, AttributeIsBackgroundTimesSixteenPlusText) {
  Screen s;
  s.textcolor(14);
  s.textbackground(1);
  EXPECT_EQ(s.attribute(), 0x1E);
  s.textcolor(4);
  s.textbackground(7);
  EXPECT_EQ(s.attribute(), 0x74);
}

TEST(Screen, KeyQueueKeepsOrderAndDropsWhenFull) {
  KeyQueue q;
  for (int i = 0; i < KeyQueue::capacity + 5; ++i) q.push(static_cast<std::uint8_t>(i));
  EXPECT_EQ(q.size(), KeyQueue::capacity);
  for (int i = 0; i < KeyQueue::capacity; ++i) ASSERT_EQ(q.pop(), static_cast<std::uint8_t>(i));
  EXPECT_TRUE(q.empty());
}

TEST(Cp437, UpperHalfMatchesTheCodePage) {
  // Spot checks across the table, the line and arrow characters the screens use among them.
  const std::pair<std::uint8_t, char32_t> known[] = {
      {0x00, U' '},     {0x01, U'\u263A'}, {0x19, U'\u2193'}, {0x7F, U'\u2302'},
      {0x80, U'\u00C7'}, {0x9E, U'\u20A7'}, {0xB3, U'\u2502'}, {0xBF, U'\u2510'},
      {0xC4, U'\u2500'}, {0xCD, U'\u2550'}, {0xDA, U'\u250C'}, {0xD9, U'\u2518'},
      {0xDB, U'\u2588'}, {0xE1, U'\u00DF'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
  };
  for (auto [code, unicode] : known) EXPECT_EQ(cp437unicode(code), unicode) << int(code);
}

TEST(Cp437, EveryByteHasItsOwnGlyph) {
  for (int a = 1; a < 256; ++a) {
    for (int b = a + 1; b < 256; ++b) {
      ASSERT_NE(cp437unicode(static_cast<std::uint8_t>(a)), cp437unicode(static_cast<std::uint8_t>(b)))
          << a << " " << b;
    }
  }
  for (int code = 0x80; code < 256; ++code) {
    EXPECT_EQ(cp437byte(cp437unicode(static_cast<std::uint8_t>(code))), code);
  }
  EXPECT_EQ(cp437byte(U'\u20AC'), -1);  // the euro sign is not in it
}

TEST(Screen, DumpShowsGlyphsAndColours) {
  Screen s;
  s.window(1, 2, 80, 2);
  s.textcolor(14);
  s.textbackground(1);
  s.put("\xDA\xC4\xBF");
  const std::string dump = s.dump(true);
  const std::string blank(80, ' ');
  const std::string own(160, '.');
  std::string expected = blank + "\n" + own + "\n" + "┌─┐" + std::string(77, ' ') + "\n" +
                         "1E1E1E" + std::string(154, '.') + "\n";
  EXPECT_EQ(dump.substr(0, expected.size()), expected);
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 50);
}

// The console layer: formatted output, bells, speaker, keys, standard output.
TEST(TestConsole, FormattedOutputGoesThroughDirectOutput) {
  TestConsole con;
  con.cprintf("%c|%2.2X |%02d|%04d|%ld|%c %c", 'A', 0x0B, 7, 123, 2147483647L, 'x', 'y');
  EXPECT_EQ(con.model().rowbytes(1).substr(0, 28), "A|0B |07|0123|2147483647|x y");
  con.cprintf("\r%c%c", 0, 'Z');  // a NUL shows as a blank cell, not the end of the text
  EXPECT_EQ(con.model().cell(1, 1).code, 0);
  EXPECT_EQ(con.model().cell(2, 1).code, 'Z');
  EXPECT_EQ(con.wherex(), 3);
}

TEST(TestConsole, BellAndSpeakerAreRecorded) {
  TestConsole con;
  con.sound(0);
  con.sound(18);
  con.delay(0);
  con.nosound();
  con.cputs("a\ab");
  con.sound(19);
  con.delay(250);
  con.nosound();
  EXPECT_EQ(con.speaker(), (std::vector<std::string>{"delay 0", "off", "bell", "tone 19",
                                                     "delay 250", "off"}));
  EXPECT_EQ(con.model().rowbytes(1).substr(0, 3), "ab ");
}

TEST(TestConsole, KeysComeOutAsScripted) {
  TestConsole con;
  EXPECT_FALSE(con.kbhit());
  con.pressextended(0x3B);
  con.type("h");
  EXPECT_TRUE(con.kbhit());
  EXPECT_EQ(con.getch(), 0);
  EXPECT_EQ(con.getch(), 0x3B);
  EXPECT_EQ(con.getch(), 'h');
  EXPECT_FALSE(con.kbhit());
  int calls = 0;
  con.whenidle([&calls](TestConsole& c) {
    if (++calls == 3) c.presskeys({0x1B});
  });
  while (!con.kbhit()) {
  }
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(con.getch(), 0x1B);
}

TEST(TestConsoleDeathTest, ReadingAKeyNoneScriptedAborts) {
  TestConsole con;
  EXPECT_DEATH(con.getch(), "none is scripted");
}

TEST(TestConsole, UpperCaseOnlyForLetters) {
  const std::pair<int, int> cases[] = {{'a', 'A'}, {'z', 'Z'}, {'A', 'A'}, {'y', 'Y'},
                                       {'0', '0'}, {0x81, 0x81}, {0x1B, 0x1B}, {'{', '{'},
                                       {'`', '`'}};
  for (auto [in, out] : cases) EXPECT_EQ(Console::toupper(in), out) << in;
}

TEST(TestConsole, StandardOutputShowsAtCursorUntilFinished) {
  TestConsole con;
  con.gotoxy(3, 2);
  con.printout("found family code:%X\n", 0x84);
  EXPECT_EQ(con.model().rowbytes(2).substr(0, 22), "  found family code:84");
  EXPECT_EQ(con.wherey(), 3);
  con.finish();
  con.printout("bye\n");
  EXPECT_EQ(con.standardoutput(), "found family code:84\nbye\n");
  EXPECT_EQ(con.model().rowbytes(3).substr(0, 3), "   ");
  EXPECT_EQ(con.getch(), 0x1B);
}

TEST(TestConsole, TimeOfDayStaysAsSet) {
  TestConsole con;
  con.settime({.minute = 59, .hour = 23, .hundredths = 99, .second = 58});
  TimeOfDay t;
  con.gettime(t);
  con.gettime(t);
  EXPECT_EQ(t.hour, 23);
  EXPECT_EQ(t.minute, 59);
  EXPECT_EQ(t.second, 58);
  EXPECT_EQ(t.hundredths, 99);
}

}  // namespace
}  // namespace console
