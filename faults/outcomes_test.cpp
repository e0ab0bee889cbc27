// SPDX-License-Identifier: MIT
// The output checks refuse what the programs may not print.
#include <gtest/gtest.h>

#include "outcomes.h"

namespace faults {
namespace {

// The three ports in turn, without the total, so that each case can end the output its own way or
// cut a port out.
const std::string probeempty =
    "<first returned FALSE>\n\nNo buttons found on port address 378\n"
    "<first returned FALSE>\n\nNo buttons found on port address 278\n"
    "<first returned FALSE>\n\nNo buttons found on port address 3BC\n";

// One button on port 1 and none on the others. `rom` must bring the space after its last byte, as
// the reader asks for it; `total` is separate so that a case can contradict the single ROM line.
std::string probeone(const std::string& rom, const std::string& total) {
  return "<first returned TRUE>\n\nRom Data: " + rom + "\n<next returned FALSE>\n\nFound 1 button(s) on port address 378\n"
         "<first returned FALSE>\n\nNo buttons found on port address 278\n"
         "<first returned FALSE>\n\nNo buttons found on port address 3BC\nNumber of total buttons found = " + total;
}

TEST(Outcomes, Busprobe) {
  struct Case {
    const char* name;
    std::string out;
    int status;
    bool allowed;
  };
  // Family 01h, for which the reader expects neither a scratchpad dump nor a page fill.
  const std::string rom = "01 A0 B1 C2 D3 E4 F5 25 ";
  // The dump case has 63 line ends and an x, 64 bytes in all, which only counting gets through. In
  // the case of the missing port the reader meets the total where it wants the search result of
  // port 3BC.
  const Case cases[] = {
      {"empty bus", probeempty + "Number of total buttons found = 0", 0, true},
      {"one button", probeone(rom, "1"), 0, true},
      {"total differs from the ROM lines", probeone(rom, "2"), 0, false},
      {"line end after the total", probeempty + "Number of total buttons found = 0\n", 0, false},
      {"a ROM line cut short", probeone("01 A0 B1 ", "1"), 0, false},
      {"scratchpad dump of 64 bytes, line ends in it",
       "<first returned TRUE>\n\nRom Data: 02 11 22 33 44 55 66 32 \nScratchpad data:\n" + std::string(63, '\n') +
           "x\n<next returned FALSE>\n\nFound 1 button(s) on port address 378\n" + probeempty.substr(probeempty.find("<first returned FALSE>\n\nNo buttons found on port address 278")) +
           "Number of total buttons found = 1",
       0, true},
      {"no total at all", probeempty, 0, false},
      {"a port missing", probeempty.substr(0, probeempty.find("<first returned FALSE>\n\nNo buttons found on port address 3BC")) +
                             "Number of total buttons found = 0", 0, false},
      {"a status of its own", probeempty + "Number of total buttons found = 0", 1, false},
  };
  // One pass for each port. Only whether there is an error is compared, not its wording.
  for (const Case& c : cases) EXPECT_EQ(readprobe(c.out, c.status, 1).error.empty(), c.allowed) << c.name;
}

// Written out apart from the reader's own help text, so the two have to be changed together. Index
// 7 counts from 0 and is the eighth line, the one after the blank line.
std::string clockhelp() {
  std::string text;
  const char* lines[] = {"Clockset - sets the KT6208's clock to the", "system time. After setting the clock it reads",
                         "the clock and displays the results as a", "confirmation. Next it asks for data to write",
                         "into the first (of sixteen) RAM page. After", "writing this data it reads the first RAM page",
                         "and displays the results as a confirmation", "Note that this simple program only uses scanf",
                         "for input. Don't use spaces"};
  for (int i = 0; i < 9; ++i) text += std::string(i == 7 ? "\n\n" : "\n") + std::string(15, ' ') + lines[i];
  return text + "\n\n";
}

// Stops at the prompt, so a case goes on with a failure message or with what was read back. The
// two times differ by a second, which tells the time set from the time read.
const std::string clockdialogue =
    "\nKT6208 Rom Data: 04 3C 1A 00 00 00 00 A5 \nSetting KT6208's clock to system time : Thu Dec 31 00:00:00 2026\n"
    "Time read from KT6208 : Thu Dec 31 00:00:01 2026\n\nNew string for first RAM page (<= 32 bytes) :";
// The messages of ports 2 and 3, with four-digit addresses; together with a single dialogue they
// complete the three ports.
const std::string noadapter2 = "Unable to find KT8030 on port address 0278\n";
const std::string noadapter3 = "Unable to find KT8030 on port address 03BC\n";

TEST(Outcomes, Clockset) {
  struct Case {
    const char* name;
    std::string out;
    int status;
    bool allowed;
  };
  const std::string readback = "Reading back data in first RAM page         :";
  // In the case out of turn the first message uses up port 1, and address 03BC then stands where
  // port 2 is due. The family case changes only the ROM to family 02h and keeps the rest of the
  // dialogue valid, so the refusal comes from the family check.
  const Case cases[] = {
      {"one button", clockdialogue + readback + "word\n" + noadapter2 + noadapter3, 0, true},
      {"a line end in what was read back", clockdialogue + readback + "wo\nrd\n" + noadapter2 + noadapter3, 0, true},
      {"failed write, status 1", clockdialogue + "Unable to write KT6208's RAM\n", 1, true},
      {"failed write, status 0", clockdialogue + "Unable to write KT6208's RAM\n", 0, false},
      {"status 1 after a run that went through", clockdialogue + readback + "word\n" + noadapter2 + noadapter3, 1, false},
      {"output after the failure", clockdialogue + "Unable to write KT6208's RAM\n" + noadapter2, 1, false},
      {"no button of the family", "Unable to find any KT6208/KT6241s in KT8030\n" + noadapter2 + noadapter3, 0, true},
      {"ports out of turn", "Unable to find any KT6208/KT6241s in KT8030\n" + noadapter3 + noadapter2, 0, false},
      {"a port missing", "Unable to find any KT6208/KT6241s in KT8030\n" + noadapter2, 0, false},
      {"a family it does not set",
       "\nKT6208 Rom Data: 02 11 22 33 44 55 66 32 " + clockdialogue.substr(clockdialogue.find("\nSetting")) + readback +
           "\n" + noadapter2 + noadapter3,
       0, false},
      {"a time that is no time", clockdialogue.substr(0, clockdialogue.find("Thu")) + "yesterday\nUnable to set time in KT6208\n", 1, false},
  };
  for (const Case& c : cases) EXPECT_EQ(readclockset(clockhelp() + c.out, c.status).error.empty(), c.allowed) << c.name;
  // The same output and status pass in the table above, where the help text comes first.
  EXPECT_FALSE(readclockset(clockdialogue + "Unable to write KT6208's RAM\n", 1).error.empty()) << "no help text";

  // With no message for port 2, the output fits only if the second dialogue belongs to that port.
  // The first text read back ends at k = 3, because what follows starts like a new dialogue, line
  // end included.
  const ClockOutcome two =
      readclockset(clockhelp() + clockdialogue + readback + "one\n" + clockdialogue + readback + "\n" + noadapter3, 0);
  // Stops here on an error, before the entries are indexed.
  ASSERT_EQ(two.error, "");
  ASSERT_EQ(two.dialogues.size(), 2u);
  EXPECT_EQ(two.dialogues[0].readback, "one");
  // An empty text that was read back, not an absent one.
  EXPECT_EQ(two.dialogues[1].readback, "");
  // Midnight UTC on 31 December 2026: 20818 days of 86400 seconds since 1970.
  EXPECT_EQ(two.dialogues[0].settime, 1798675200);
  EXPECT_EQ(two.dialogues[0].readtime, 1798675201);
}

// Unlike the clock tool's help, this one has no blank line between its lines.
std::string vaulthelp() {
  std::string text;
  for (const char* line : {"Vaultset - reprograms subkey #0 ID, password", "and writes new secure data in the subkey. After",
                           "the reprogramming it reads back the ID and", "secure data using the user supplied password",
                           "and displays the results. Note that this simple", "program only uses scanf for input. Don't use",
                           "spaces"})
    text += "\n" + std::string(15, ' ') + line;
  return text + "\n\n";
}

TEST(Outcomes, Vaultset) {
  // The second and third prompts follow directly on the one before, since the typed answers are
  // not in the output.
  const std::string dialogue =
      "\nKT5102/KT5137 Rom Data: 02 11 22 33 44 55 66 32 \n\nEnter a new id field (<= 8 bytes) :"
      "Enter new password (<= 8 bytes)   :Enter secure data (<= 48 bytes)   :";
  const std::string readback = "\n\nNew ID field    :abc\nNew secure data :secret\n";
  // Leaves port 1 to the dialogue or to the message that a case puts in front.
  const std::string rest = "Unable to find KT8030B on port address 0278\nUnable to find KT8030B on port address 03BC\n";
  struct Case {
    const char* name;
    std::string out;
    int status;
    bool allowed;
  };
  // Of "abcdefghi" the field takes eight bytes, and the "i" left over is not the line end that
  // must follow. The control byte's literal is split in two because "\x01b" would be read as one
  // escape. The clock tool's message lacks the B after KT8030, so it matches nothing here.
  const Case cases[] = {
      {"one button", dialogue + readback + rest, 0, true},
      {"failed read-back, status 1", dialogue + "Unable to read back secure data.\n", 1, true},
      {"failed password, status 0", dialogue + "Unable to set new password.\n", 0, false},
      {"an ID longer than its field", dialogue + "\n\nNew ID field    :abcdefghi\nNew secure data :\n" + rest, 0, false},
      {"a control byte printed", dialogue + "\n\nNew ID field    :a\x01" "b\nNew secure data :\n" + rest, 0, false},
      {"the clock tool's message", "Unable to find KT8030 on port address 0378\n" + rest, 0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(readvaultset(vaulthelp() + c.out, c.status).error.empty(), c.allowed) << c.name;
  // A run that fits also has to return what it showed, with the fields free of their labels and
  // line ends.
  const VaultOutcome one = readvaultset(vaulthelp() + dialogue + readback + rest, 0);
  ASSERT_EQ(one.dialogues.size(), 1u);
  EXPECT_EQ(one.dialogues[0].id, "abc");
  EXPECT_EQ(one.dialogues[0].data, "secret");
}

}  // namespace
}  // namespace faults
