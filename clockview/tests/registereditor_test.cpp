// SPDX-License-Identifier: MIT
// The register editor on the test console: fields, templates, validation, the write-protect
// confirmation, and what reaches the button.
#include "clockview/registereditor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boundary/bytes.h"
#include "clockview/calendar.h"
#include "programtest.h"

namespace clockview::testing {
namespace {

// The first byte, 04, is the family code that makes this a clock-plus-memory button; the editor's
// title row shows only the six serial bytes after it.
constexpr char rom[] = "04 3C 1A 00 00 00 00";
// Scan codes of extended keys. Each reaches the program as two bytes, a 0 and then the code, which
// matters when something reads only one of them.
constexpr std::uint8_t altt = 0x14;
constexpr std::uint8_t f1 = 0x3B;
constexpr std::uint8_t up = 0x48;
constexpr std::uint8_t left = 0x4B;
constexpr std::uint8_t right = 0x4D;

constexpr std::uint32_t clockcount = 1749988800;  // 06/15/2025 12:00:00
// Midnight of the same day, so clockcount is this plus 43200. Expected values for a changed time
// can then be written as this date plus seconds into the day.
constexpr std::uint32_t clockdate0 = 1749945600;  // 06/15/2025 00:00:00

void putcount(Bytes& page, int offset, std::uint32_t value) { buslink::writecount(page.data() + offset, value); }
std::uint32_t countat(const Bytes& page, int offset) { return buslink::readcount(page.data() + offset); }

// Every register set, the bytes nobody interprets too; the oscillator off, so the page
// stays as it is.
Bytes registers(std::uint8_t control = 0x00) {
  // The bytes between the counts get distinct non-zero values, so a comparison of whole pages also
  // catches a byte that was dropped, shifted or cleared on its way through the editor.
  Bytes page{};
  page[0] = 0x20;  // CCE
  page[1] = control;
  page[2] = 0x12;
  putcount(page, 3, clockcount);
  page[7] = 0x34;
  putcount(page, 8, 3661);          // timer 01:01:01
  // All bits set is the case that tells signed from unsigned display: the editor draws -1, not
  // 4294967295.
  putcount(page, 12, 0xFFFFFFFFu);  // shown as -1
  page[16] = 0x56;
  putcount(page, 17, 0x80000000u);  // clock alarm: no date
  page[21] = 0x78;
  putcount(page, 22, 0);            // timer alarm 01/01/1970
  putcount(page, 26, 12345);
  page[30] = 0x9A;
  page[31] = 0xBC;
  return page;
}

// Builds a full 80-column row of blanks with each text laid over it at its column, counted from 1.
// A text must end by column 80, or the row grows and can't match the screen.
std::string rowwith(std::initializer_list<std::pair<int, std::string>> parts) {
  std::string row(80, ' ');
  for (const auto& [column, text] : parts) row.replace(static_cast<std::size_t>(column - 1), text.size(), text);
  return row;
}

// The expected colours of one row: a two-digit hex attribute for each of the 80 cells, 160
// characters in all.
std::string repeated(const char* pair) {
  std::string text;
  for (int i = 0; i < 80; ++i) text += pair;
  return text;
}

// Each test queues steps and then calls runprogram(). A step sees the result of the keys pressed
// in the step before it, so checks on a key belong in the following step. The editor waits for a
// key, so a step that runs inside it must press one.
class RegisterEditor : public ProgramTest {
 protected:
  // The base class binds the console first; then a default button goes on port 1. A test that
  // needs other registers calls showing() or makebus() again before it runs the program.
  void SetUp() override {
    ProgramTest::SetUp();
    showing(registers());
  }
  // Replaces the whole bus, so call it before attaching a recorder or taking a reference to a
  // device: those would belong to the bus just destroyed.
  void showing(const Bytes& page) { makebus(busofports({portwith(1, {clockbutton(rom, page)})})); }
  // Steps: Alt-T from the memory screen, then the keys given.
  void inside(std::function<void()> keys) {
    // Alt-T and the keys are queued in one step, so the editor finds them waiting when it opens.
    // With an empty function the editor opens and waits, and the next step sees it freshly drawn.
    then([this, keys] {
      console.pressextended(altt);
      keys();
    });
  }
  void press(std::uint8_t scan, int times = 1) {
    for (int i = 0; i < times; ++i) console.pressextended(scan);
  }
  // Working-window row r is screen row r + 1.
  std::string windowrow(int r) const { return row(r + 1); }
  std::string value(int r, int column, std::size_t width) const { return cells(column, r + 1, width); }
  // Checks the field index and the cursor together. Fields 0 to 7 alternate time and date down the
  // four clock rows, 8 and 9 are the cycle counts, and 10 to 25 are the bits from left to right.
  void expectfield(int field) {
    EXPECT_EQ(editfield, field);
    EXPECT_EQ(cursor(), std::make_pair(fieldcolumn[field], fieldrow[field]));
  }
  // What the simulated button itself holds, as opposed to pagebuffer, which holds the editor's
  // copy with its unsaved edits.
  Bytes device() { return clockat(1, 0).registers(); }
  // Every transaction since the recorder was last cleared, as spaced hex. Tests clear it just
  // before the key of interest, to drop the traffic of opening the editor.
  std::vector<std::string> commandssince(const sim::testing::BusRecorder& recorder) {
    std::vector<std::string> result;
    for (const auto& transaction : recorder.transactions())
      result.push_back(hex(transaction.bytes.data(), transaction.bytes.size()));
    return result;
  }
};

// Rows are compared over their full width, so stray characters beside the expected texts fail as
// well.
TEST_F(RegisterEditor, ShowsEveryRegisterAndBit) {
  inside([] {});
  then([this] {
    EXPECT_EQ(row(1), rowwith({{22, "SERIAL NUMBER: [ 3C 1A 00 00 00 00 ]"}}));
    EXPECT_EQ(row(24), rowwith({{9, "LARR, RARR => EDITING        F1 => LEGEND           ESC => QUIT"}}));
    EXPECT_EQ(windowrow(2), rowwith({{15, "      REAL TIME CLOCK:"}, {40, "12:00:00     06/15/2025"}}));
    EXPECT_EQ(windowrow(4), rowwith({{15, "REAL TIME CLOCK ALARM:"}, {40, "00:00:00     00/00/0000"}}));
    EXPECT_EQ(windowrow(6), rowwith({{15, "         ELAPSE TIMER:"}, {40, "01:01:01     01/01/1970"}}));
    EXPECT_EQ(windowrow(8), rowwith({{15, "   ELAPSE TIMER ALARM:"}, {40, "00:00:00     01/01/1970"}}));
    EXPECT_EQ(windowrow(10), rowwith({{15, "        CYCLE COUNTER:"}, {40, "-1"}}));
    EXPECT_EQ(windowrow(12), rowwith({{15, "  CYCLE COUNTER ALARM:"}, {40, "12345"}}));
    EXPECT_EQ(windowrow(13), std::string(80, '\xCD'));
    EXPECT_EQ(windowrow(14), rowwith({{17, "CONFIGURATION/STATUS REGISTERS  (200H AND 201H)"}}));
    EXPECT_EQ(windowrow(16), rowwith({{6, "DON'T CARE            READ ONLY"}}));
    EXPECT_EQ(windowrow(17), rowwith({{10, "\x19"}, {32, "\x19"}}));
    EXPECT_EQ(windowrow(18), rowwith({{7, "\xDA\xC4\xC4\xC4\xC4\xC4\xBF"}, {15, "\xC4\xC4\xC4"}, {19, "\xC4\xC4\xC4"},
                                      {23, "\xC4\xC4\xC4"}, {27, "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF"},
                                      {42, "STRT AUTO"}}));
    EXPECT_EQ(windowrow(19), rowwith({{7, "XXX XXX CCE ETE RTE CCF ETF RTF DSL STP MAN OSC RO  WPC WPE WPR"}}));
    EXPECT_EQ(windowrow(20), rowwith({{7, std::string(63, '\xC4')}}));
    // The bits stand four columns apart from column 7: CCE, the third, is at 15, RTE at 23, RO at
    // 55 and WPR at 67. Only CCE is on, from status byte 20h.
    EXPECT_EQ(windowrow(21), rowwith({{7, "OFF OFF ON  OFF OFF OFF OFF OFF OFF OFF OFF OFF OFF OFF OFF OFF"}}));
    EXPECT_EQ(colours(1), repeated("1E"));
    EXPECT_EQ(colours(24), repeated("74"));
    expectfield(0);
    // The raw counts of clock, clock alarm, timer and timer alarm. The alarm keeps 80000000h
    // although its row shows zeros for the date.
    EXPECT_EQ(savedvalues, (std::array<std::uint32_t, 4>{clockcount, 0x80000000u, 3661, 0}));
    console.presskeys({0x1B});
  });
  EXPECT_EQ(runprogram(), 0);
}

TEST_F(RegisterEditor, LeftAndRightSkipTheAlarmFlagsAndWrapRound) {
  struct Move {
    std::uint8_t scan;
    int times;
    int field;
  };
  // Each move starts where the last one ended. Right from 14 (RTE) lands on 18 (DSL), past flags
  // 15 to 17, and Left from 18 returns to 14. The last move, eight times Left from 0, wraps to 25
  // and goes down to 18.
  const Move moves[] = {{left, 1, 25}, {right, 1, 0}, {right, 14, 14}, {right, 1, 18},
                        {left, 1, 14}, {left, 14, 0}, {left, 8, 18}};
  inside([] {});
  for (const Move& move : moves) {
    // The reference stays valid because moves lives in the test body, which does not return before
    // runprogram() does.
    then([this, &move] {
      press(move.scan, move.times);
      console.presskeys({});
    });
    then([this, &move] {
      SCOPED_TRACE(move.field);
      expectfield(move.field);
      console.type(" ");  // a key on a bit field does nothing
    });
  }
  then([this] {
    expectfield(18);
    press(left);
    console.type("\r");  // Enter on RTE switches it on and goes on to DSL
  });
  then([this] {
    expectfield(18);
    EXPECT_EQ(value(21, 23, 3), "ON ");
    // CCE (20h) was on already and RTE adds 08h.
    EXPECT_EQ(pagebuffer[0], 0x28);
    // Pending digits hold Left and Right.
    press(right, 8);
    console.type("1");
    press(right);
  });
  then([this] {
    EXPECT_EQ(editfield, 0);
    EXPECT_EQ(cursor(), std::make_pair(41, 2));
    console.type("2");
    press(left);
  });
  then([this] {
    EXPECT_EQ(editfield, 0);
    EXPECT_EQ(cursor(), std::make_pair(43, 2));
    EXPECT_EQ(digitcount, 2);
    console.presskeys({0x1B});
  });
  EXPECT_EQ(runprogram(), 0);
}

TEST_F(RegisterEditor, TemplatesSeparatorsAndBackspace) {
  // The first key in a field replaces the old value with blanks and separators, and a digit then
  // goes into its first place.
  inside([this] { console.type("1"); });
  then([this] {
    EXPECT_EQ(value(2, 40, 8), "1 :  :  ");
    console.type("2");
  });
  then([this] {
    // Over the colon after the second digit.
    EXPECT_EQ(cursor(), std::make_pair(43, 2));
    console.type("34567");  // the seventh digit is ignored
  });
  // The sixth digit leaves the cursor at column 48, just past the eight cells that start at 40.
  then([this] {
    EXPECT_EQ(value(2, 40, 8), "12:34:56");
    EXPECT_EQ(digitcount, 6);
    EXPECT_EQ(cursor(), std::make_pair(48, 2));
    console.type("\b\b");
  });
  then([this] {
    EXPECT_EQ(value(2, 40, 8), "12:34:  ");
    EXPECT_EQ(cursor(), std::make_pair(46, 2));
    console.type("\b");  // back over the colon, then the digit before it
  });
  then([this] {
    EXPECT_EQ(value(2, 40, 8), "12:3 :  ");
    EXPECT_EQ(cursor(), std::make_pair(44, 2));
    EXPECT_EQ(digitcount, 3);
    // The removed digit is cleared in the buffer too, not just on the screen.
    EXPECT_EQ(digitbuffer[3], 0);
    console.type("\b\b\b\b");  // the last one finds no digit
  });
  then([this] {
    EXPECT_EQ(value(2, 40, 8), "  :  :  ");
    EXPECT_EQ(cursor(), std::make_pair(40, 2));
    EXPECT_EQ(digitcount, 0);
    press(right);
    console.type("x");  // not a digit: only the template
  });
  then([this] {
    EXPECT_EQ(value(2, 53, 10), "  /  /    ");
    EXPECT_EQ(cursor(), std::make_pair(53, 2));
    console.type("1231");
  });
  then([this] {
    EXPECT_EQ(value(2, 53, 10), "12/31/    ");
    EXPECT_EQ(cursor(), std::make_pair(59, 2));
    console.type("\b");
  });
  then([this] {
    EXPECT_EQ(value(2, 53, 10), "12/3 /    ");
    EXPECT_EQ(cursor(), std::make_pair(57, 2));
    press(left);  // held by the digits pending
    press(right);
    // With the three remaining digits gone, Left and Right move again: seven times Right leads
    // from field 1 to the cycle counter, field 8.
    console.type("\b\b\b");
    press(right, 7);
    console.type("x");
  });
  then([this] {
    expectfield(8);
    // A count has no separators, so its template is all blanks and wipes the old -1.
    EXPECT_EQ(value(10, 40, 14), std::string(14, ' '));
    console.presskeys({0x1B});
  });
  EXPECT_EQ(runprogram(), 0);
}

struct Entry {
  const char* what;
  int field;
  const char* digits;
  bool accepted;
  // Ignored for a refused entry, where the whole page is compared with the original instead.
  std::uint32_t count;  // stored when accepted
};

// GoogleTest finds this overload by the argument's type and names the entry in failure messages,
// instead of dumping its bytes.
void PrintTo(const Entry& entry, std::ostream* out) { *out << entry.what << " " << entry.digits; }

class Validation : public RegisterEditor, public ::testing::WithParamInterface<Entry> {};

TEST_P(Validation, AcceptsOnlyTimesAndDatesWithinTheirLimits) {
  const Entry& entry = GetParam();
  const int offset = fieldoffset[entry.field];
  inside([this, &entry] {
    // The entries use fields 0 to 7 only, so the number of Rights equals the field index and no
    // flag is skipped.
    press(right, entry.field);
    console.type(std::string(entry.digits) + "\r");
  });
  then([this, &entry, offset] {
    EXPECT_EQ(digitcount, 0);
    if (entry.accepted) {
      // For example, 12311970 in field 1 is day 364 after 01/01/1970, and with the time held at
      // midnight it stores 364 * 86400 = 31449600.
      EXPECT_EQ(countat(pagebuffer, offset), entry.count);
      EXPECT_EQ(editfield, entry.field + 1);
    } else {
      EXPECT_EQ(pagebuffer, registers());
      expectfield(entry.field);
      // The digits stay on screen until the next key writes the template.
      const int width = entry.field % 2 == 0 ? 8 : 10;
      const std::string typed = value(fieldrow[entry.field], fieldcolumn[entry.field], width);
      // Only the first two digits are compared, because a separator follows them on the screen but
      // not in the typed text.
      EXPECT_EQ(typed.substr(0, 2), std::string(entry.digits, 2));
    }
    console.presskeys({0x1B});
  });
  EXPECT_EQ(runprogram(), 0);
}

// After the screen is drawn the time of day held is the timer alarm's, 00:00:00.
INSTANTIATE_TEST_SUITE_P(
    Entries, Validation,
    ::testing::Values(Entry{"last second of the day", 0, "235959", true, clockdate0 + 86399},
                      Entry{"hour 24", 0, "240000", false, 0},
                      Entry{"minute 60", 0, "126000", false, 0},
                      Entry{"second 60", 4, "000060", false, 0},
                      Entry{"last day of 1970", 1, "12311970", true, 31449600},
                      Entry{"1969", 1, "01011969", false, 0},
                      Entry{"month 13", 1, "13012000", false, 0},
                      Entry{"day 32", 3, "01322000", false, 0},
                      Entry{"month 0 counts as January", 1, "00152020", true, 1579046400},
                      Entry{"timer alarm date", 7, "01011970", true, 0}),
    [](const ::testing::TestParamInfo<Entry>& info) {
      std::string name = info.param.what;
      // Test names may hold only letters, digits and underscores, so "hour 24" becomes "hour_24".
      // Descriptions must still differ after this. The cast is needed because isalnum is undefined
      // for negative values.
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

TEST_F(RegisterEditor, ATimeKeepsItsRowsDateAndTheDateAfterItTakesThatTime) {
  inside([this] { console.type("083000\r"); });
  then([this] {
    // The date's midnight, 1749945600, plus 30600 seconds for 08:30.
    EXPECT_EQ(countat(pagebuffer, 3), 1749976200u);  // 06/15/2025 08:30:00
    expectfield(1);
    console.type("07041976\r");
  });
  then([this] {
    // 2376 days of 86400 seconds, plus the same 30600 seconds: the new date keeps the time entered
    // just before it.
    EXPECT_EQ(countat(pagebuffer, 3), 205317000u);  // 07/04/1976 08:30:00
    EXPECT_EQ(savedvalues[0], 205317000u);
    expectfield(2);
    // Shown as typed; nothing is drawn again.
    EXPECT_EQ(value(2, 40, 23), "08:30:00     07/04/1976");
    console.presskeys({0x1B});
  });
  EXPECT_EQ(runprogram(), 0);
}

TEST_F(RegisterEditor, CountsWrapAt32BitsAndShowSignedWhenDrawnAgain) {
  inside([this] {
    press(right, 8);
    console.type("9999999999\r4294967295\r");
  });
  then([this] {
    // 9999999999 less twice 4294967296. The result is below 80000000h, so it also shows as a
    // positive number when drawn again.
    EXPECT_EQ(countat(pagebuffer, 12), 1410065407u);
    EXPECT_EQ(hex(pagebuffer.data() + 26, 4), "FF FF FF FF");
    expectfield(10);
    EXPECT_EQ(value(12, 40, 10), "4294967295");
    // Coming back from the legend draws the editor again from pagebuffer and returns to field 0.
    // That turns the typed 4294967295 into -1.
    press(f1);
    console.type(" ");  // leaves the legend
  });
  then([this] {
    EXPECT_EQ(value(10, 40, 11), "1410065407 ");
    // Eleven cells are read, so digits left over from the longer typed number would be noticed.
    EXPECT_EQ(value(12, 40, 11), "-1         ");
    expectfield(0);
    // Enter with nothing typed stores 0; the row keeps the old count.
    press(right, 9);
    console.type("\r");
  });
  then([this] {
    EXPECT_EQ(countat(pagebuffer, 26), 0u);
    EXPECT_EQ(value(12, 40, 2), "-1");
    console.presskeys({0x1B});
  });
  EXPECT_EQ(runprogram(), 0);
}

struct Confirmation {
  const char* keys;
  bool on;
};

void PrintTo(const Confirmation& confirmation, std::ostream* out) {
  *out << ::testing::PrintToString(std::string(confirmation.keys));
}

class WriteProtect : public RegisterEditor, public ::testing::WithParamInterface<Confirmation> {};

// Left from field 0 wraps to WPR. Enter there brings up the warning, any key leads on to the
// question, and the answer returns to the editor at field 0. One of the key strings sends a
// letter, a digit, a space, Enter and Esc before its n, and none of them may count as an answer.
TEST_P(WriteProtect, SettingWprAsksFirstAndOnlyYOrNAnswers) {
  inside([this] {
    press(left);
    console.type("\r");
  });
  then([this] {
    EXPECT_EQ(cells(35, 1, 11), "WARNING !!!");
    console.type("k");  // leaves the warning
  });
  then([this] {
    EXPECT_EQ(row(1), rowwith({{33, "ARE YOU SURE ???"}}));
    console.type(GetParam().keys);
  });
  then([this] {
    EXPECT_EQ(pagebuffer[1] & 0x01, GetParam().on ? 1 : 0);
    EXPECT_EQ(value(21, 67, 3), GetParam().on ? "ON " : "OFF");
    // The question had replaced the title in row 1; substr counts from 0, so this is column 22,
    // where the title starts.
    EXPECT_EQ(row(1).substr(21, 15), "SERIAL NUMBER: ");
    expectfield(0);
    console.presskeys({0x1B});
  });
  EXPECT_EQ(runprogram(), 0);
}

INSTANTIATE_TEST_SUITE_P(Answers, WriteProtect,
                         ::testing::Values(Confirmation{"N", false}, Confirmation{"Y", true},
                                           Confirmation{"a1 \r\x1Bn", false},
                                           Confirmation{"y", true}));

TEST_F(RegisterEditor, HangUpAtTheQuestionLeavesWprOffAndEnds) {
  sim::testing::BusRecorder recorder(bus->machine.port(1)->bus);
  inside([this] {
    press(left);
    console.type("\r");
  });
  then([this] { console.type("k"); });  // leaves the warning
  then([this, &recorder] {
    EXPECT_EQ(row(1), rowwith({{33, "ARE YOU SURE ???"}}));
    // Clears what opening the editor put on the bus, so the check after the run covers only what
    // follows the hang-up.
    recorder.clear();
    console.hangup();
  });
  EXPECT_EQ(runprogram(), 0);
  EXPECT_EQ(pagebuffer[1] & 0x01, 0);
  EXPECT_EQ(device(), registers());
  // Transactions may still occur, but none may carry a byte, so no command reached the button.
  for (const auto& transaction : recorder.transactions()) EXPECT_TRUE(transaction.bytes.empty());
}

TEST_F(RegisterEditor, SwitchingWprOffOrAnotherControlBitAsksNothing) {
  showing(registers(0x01));
  inside([this] {
    press(left);
    console.type("\r");  // WPR off
  });
  then([this] {
    // Enter on a bit moves on as well as switching it, and from WPR, the last field, it wraps to
    // the first.
    expectfield(0);
    EXPECT_EQ(pagebuffer[1], 0x00);
    EXPECT_EQ(value(21, 67, 3), "OFF");
    press(left, 4);
    console.type("\r");  // RO on
  });
  then([this] {
    expectfield(23);
    EXPECT_EQ(pagebuffer[1], 0x08);
    EXPECT_EQ(value(21, 55, 3), "ON ");
    console.presskeys({0x1B});
  });
  EXPECT_EQ(runprogram(), 0);
}

TEST_F(RegisterEditor, EscEndsTheProgramWithoutWriting) {
  sim::testing::BusRecorder recorder(bus->machine.port(1)->bus);
  inside([this] {
    console.type("235959\r");
    // Enter moved on to field 1, so five Lefts go through 0 and 25 down to 22, which is RO.
    press(left, 5);
    console.type("\r");  // RO on
  });
  then([this, &recorder] {
    // Proves that there were edits to lose; without it the comparison with the untouched device
    // would show nothing.
    EXPECT_NE(pagebuffer, registers());
    recorder.clear();
    console.presskeys({0x1B});
  });
  EXPECT_EQ(runprogram(), 0);
  EXPECT_EQ(device(), registers());
  for (const auto& transaction : recorder.transactions()) EXPECT_TRUE(transaction.bytes.empty());
  for (int r = 1; r <= 24; ++r) {
    EXPECT_EQ(row(r), std::string(80, ' ')) << r;
    EXPECT_EQ(colours(r), repeated("1E")) << r;
  }
  // Row 25 is not part of that window.
  EXPECT_EQ(colours(25), std::string(160, '.'));
}

TEST_F(RegisterEditor, AltTWritesAll32BytesBackAndShowsPage16) {
  sim::testing::BusRecorder recorder(bus->machine.port(1)->bus);
  Bytes edited = registers();
  edited[0] = 0x00;  // CCE off
  putcount(edited, 26, 7);
  inside([this] {
    press(right, 9);
    console.type("7\r");  // count 7, then on to the first bit
    // Enter on the last count went to field 10, the first of the two XXX bits, so two Rights reach
    // CCE.
    press(right, 2);
    console.type("\r");  // CCE off
  });
  then([this, &recorder, edited] {
    EXPECT_EQ(pagebuffer, edited);
    recorder.clear();
    press(altt);
  });
  then([this, &recorder, edited] {
    const std::vector<std::string> sent = commandssince(recorder);
    // Stops this step before the indexing below if fewer commands were sent.
    ASSERT_GE(sent.size(), 5u);
    // The scratchpad reads back as written, with ending offset 31 and AA clear.
    const std::string auth = "00 02 1F";
    // Write scratchpad at 0200h, low address byte first, with all 32 bytes. The read must give the
    // same data back, and the copy then repeats the address and ending offset it returned.
    EXPECT_EQ(sent[0], "0F 00 02 " + hex(edited));
    EXPECT_EQ(sent[1], "AA " + auth + " " + hex(edited));
    EXPECT_EQ(sent[2], "55 " + auth);
    // 9F is ending offset 1F with the AA bit (80h) set, which marks a scratchpad that has been
    // copied.
    EXPECT_EQ(sent[3], "55 00 02 9F");
    EXPECT_EQ(sent[4], "55 00 02 9F");
    EXPECT_EQ(device(), edited);
    EXPECT_EQ(currentpage, 16);
    EXPECT_EQ(cells(30, 18, 23), "SECURE MEMORY PAGE # 16");
    // Sixteen bytes at three characters each fill the 48 cells.
    EXPECT_EQ(cells(9, 21, 48), hexhalf(edited, 0));
    EXPECT_EQ(cursor(), std::make_pair(58, 13));
  });
  EXPECT_EQ(runprogram(), 0);
}

TEST_F(RegisterEditor, AltTSetsARunningClockBackToTheTimeReadOnEntry) {
  // Control byte 10h sets OSC, so unlike the default page this clock counts on while the editor is
  // open.
  showing(registerpage(start, 0x10));
  inside([] {});
  then([this] {
    setclock(start + 100);
    press(altt);
  });
  // The page read on entry is written back whole, so the 100 seconds that passed meanwhile are
  // gone from the button's clock.
  then([this] { EXPECT_EQ(countat(device(), 3), static_cast<std::uint32_t>(start)); });
  EXPECT_EQ(runprogram(), 0);
}

TEST_F(RegisterEditor, AScanCodeLeftQueuedByTheLegendIsTheNextKey) {
  inside([this] {
    press(f1);
    press(right);  // the legend takes the 0; 4Dh ('M') reaches the editor
  });
  then([this] {
    // M is not a digit, so it only brings up the template in field 0; a real Right would have
    // moved to field 1.
    EXPECT_EQ(value(2, 40, 8), "  :  :  ");
    expectfield(0);
    EXPECT_EQ(digitcount, 0);
    console.presskeys({0x1B});
  });
  EXPECT_EQ(runprogram(), 0);
}

TEST_F(RegisterEditor, UpReadsTheNextDevicesPageOverTheEdits) {
  Bytes other = registers();
  putcount(other, 12, 42);
  makebus(busofports({portwith(1, {clockbutton(rom, registers()), clockbutton("84 77 00 00 00 00 00", other)})}));
  inside([this] {
    press(left, 4);
    console.type("\r");  // RO on, not written
    // RO's Enter went on to field 23, and three Rights wrap from there to field 0. The 12 typed
    // there stays pending, and unlike Left and Right, Up is not held by it.
    press(right, 3);
    console.type("12");
    press(up);
  });
  then([this, other] {
    EXPECT_EQ(cells(39, 1, 2), "77");
    EXPECT_EQ(pagebuffer, other);
    EXPECT_EQ(value(10, 40, 2), "42");
    expectfield(0);
    EXPECT_EQ(digitcount, 0);
    console.presskeys({0x1B});
  });
  EXPECT_EQ(runprogram(), 0);
  // Neither the switched bit nor the pending digits were written to the first button when the
  // editor moved to the second.
  EXPECT_EQ(clockat(1, 0).registers(), registers());
}

}  // namespace
}  // namespace clockview::testing
