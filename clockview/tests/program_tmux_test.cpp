// SPDX-License-Identifier: MIT
// The real clockview in a real terminal: a tmux pane on a bus file, keys through
// send-keys, the screen through capture-pane.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tmux.h"

namespace {

using console::testing::lines;

// Starts the built program in a tmux pane and checks it from outside: by the text in the pane, by
// the bus file and by the exit status that the pane's shell prints. The fixture writes a bus file
// into a directory of its own, start or startwithpid launches the program on it, and keys are sent
// once the expected text has appeared. Those waits matter, because the program runs at its own
// pace beside the test. Reading a file that does not exist gives an empty string, which the waits
// for a process id and for the end of a process depend on.
std::string readfile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A KT6208 whose clock runs from now, and "Hello" in page 0.
std::string busfile(std::time_t now) {
  // Two digits stand for a byte, so 64 digits are the 32 bytes of the page. Digit 2 starts byte 1
  // and digit 6 starts byte 3.
  std::string registers(64, '0');
  registers.replace(2, 2, "10");  // OSC
  char clock[9];
  // The lowest byte of the count comes first: 12345678h is written as 78563412. Eight digits and
  // the closing zero fill the nine characters.
  std::snprintf(clock, sizeof clock, "%02X%02X%02X%02X", static_cast<unsigned>(now & 0xFF),
                static_cast<unsigned>((now >> 8) & 0xFF), static_cast<unsigned>((now >> 16) & 0xFF),
                static_cast<unsigned>((now >> 24) & 0xFF));
  registers.replace(6, 8, clock);
  return "{\"format\": 1, \"ports\": [{\"port\": 1, \"adapter\": true, \"devices\": [\n"
         "  {\"rom\": \"04 3C 1A 00 00 00 00\", \"saved_at\": " + std::to_string(now) +
         ", \"registers\": \"" + registers + "\",\n"
         "   \"pages\": [\"48656C6C6F\"]}]}]}\n";
}

class ClockviewTerminal : public console::testing::TmuxTest {
 protected:
  void SetUp() override {
    // The process id keeps test runs going on at the same time out of each other's session and
    // directory.
    const std::string name = "zebkit-clockview-" + std::to_string(getpid());
    opentmux(name, "cv");
    // Leaves dir_ empty, which tells TearDown that there is no directory to remove.
    if (tmux_.empty()) return;
    dir_ = testing::TempDir() + name;
    ASSERT_EQ(mkdir(dir_.c_str(), 0700), 0);
    bus_ = dir_ + "/bus.json";
    // The unnamed stream is closed at the end of this statement, so the file is complete before a
    // program opens it.
    std::ofstream(bus_) << busfile(std::time(nullptr));
  }
  void TearDown() override {
    TmuxTest::TearDown();
    if (!dir_.empty()) console::testing::shell("rm -rf '" + dir_ + "'");
  }
  // The pane's shell outlives the program, so the terminal it gives back can be looked at;
  // `before` goes in front of the program's path in the pane's command.
  void start(const std::string& before = "", int rows = 25) {
    // The echo turns the exit status into text that the tests can wait for, and stty lists
    // terminal settings that differ from the usual ones.
    startsession(before + CLOCKVIEW "; echo status=$?; stty; exec sleep 60", 80, rows, {"ZEB_BUS=sim:" + bus_});
  }
  // Started so that its process id can be read, which the pane's shell becomes.
  void startwithpid(const std::string& before = "") {
    // $$ is the shell's process id, and exec puts the program in the shell's place under the same
    // id. The commands behind it in start are then not reached, so such a test sees no "status="
    // line.
    start("echo $$ > " + dir_ + "/pid; " + before + "exec ");
    // The shell creates the file before it writes the number, so existence alone would not be
    // enough.
    ASSERT_TRUE(waitfor([&] { return !readfile(dir_ + "/pid").empty(); }));
    pid_ = std::stoi(readfile(dir_ + "/pid"));
  }
  // Waits up to five seconds for the program to end; ends it when it does not.
  bool ended() {
    const bool gone = waitfor([&] {
      const std::string stat = readfile("/proc/" + std::to_string(pid_) + "/stat");
      // The state letter follows the program name, which stands in brackets and may contain
      // brackets itself, hence the search from the end. Z is a process that has ended but has not
      // been collected by its parent.
      const std::size_t name = stat.rfind(") ");
      return stat.empty() || (name != std::string::npos && stat[name + 2] == 'Z');
    });
    if (!gone) kill(pid_, SIGKILL);
    return gone;
  }
  // The time on the clock row, empty until the first update has drawn it.
  std::string clockshown() {
    const std::string row = screenrow(5);
    // The time fills positions 37 to 44, with its first colon at 39. The length is tested first
    // because a captured row can be shorter.
    return row.size() >= 45 && row[39] == ':' ? row.substr(37, 8) : std::string();
  }

  std::string dir_, bus_;
  pid_t pid_ = 0;
};

TEST_F(ClockviewTerminal, MemoryScreenRunningClockPageWriteEditorAndEsc) {
  start();
  ASSERT_TRUE(shows("SERIAL NUMBER: [ 3C 1A 00 00 00 00 ]")) << screen();
  EXPECT_EQ(pane("#{alternate_on}"), "1");
  std::vector<std::string> rows = lines(screen());
  ASSERT_GE(rows.size(), 24u);
  EXPECT_EQ(rows[2].find("SERIAL NUMBER"), 21u);
  EXPECT_NE(rows[20].find("48 65 6C 6C 6F 00 "), std::string::npos) << rows[20];
  EXPECT_NE(rows[20].find("Hello"), std::string::npos) << rows[20];

  // The clock changes every second while nothing is typed, and nothing rewrites the bus file.
  struct stat before{};
  // A file replaced by a new one gets another inode, and one rewritten in place gets another
  // modification time, so both are compared.
  ASSERT_EQ(stat(bus_.c_str(), &before), 0);
  ASSERT_TRUE(waitfor([&] { return !clockshown().empty(); })) << screen();
  const std::string first = clockshown();
  EXPECT_TRUE(waitfor([&] { return clockshown() != first; }, 120)) << screen();
  const std::string second = clockshown();
  // A second change shows that the clock keeps running and was not just drawn once more.
  EXPECT_TRUE(waitfor([&] { return clockshown() != second; }, 120)) << screen();
  struct stat after{};
  ASSERT_EQ(stat(bus_.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

  keys("PageUp");
  ASSERT_TRUE(shows("SECURE MEMORY PAGE # 01")) << screen();
  keys("H E L L O Enter");
  // Both blocks show the page as read back; capture-pane drops the spaces at a row's end.
  const std::string hello = "        48 45 4C 4C 4F 20 20 20 20 20 20 20 20 20 20 20  HELLO";
  EXPECT_TRUE(waitfor([&] { return screenrow(21) == hello && screenrow(14) == hello; })) << screen();
  EXPECT_NE(readfile(bus_).find("48454C4C4F2020"), std::string::npos) << "page 1 not saved";

  keys("M-t");
  ASSERT_TRUE(shows("CONFIGURATION/STATUS REGISTERS  (200H AND 201H)")) << screen();
  EXPECT_NE(screen().find("LARR, RARR => EDITING"), std::string::npos);
  keys("Escape");
  ASSERT_TRUE(shows("status=")) << screen();
  EXPECT_NE(screen().find("status=0"), std::string::npos) << screen();
  EXPECT_EQ(pane("#{alternate_on}"), "0");
  EXPECT_EQ(pane("#{cursor_flag}"), "1");
}

TEST_F(ClockviewTerminal, NoButtonsSaysSoOnTheTerminalItGivesBack) {
  // Overwrites the bus file from SetUp, which has to happen before the program starts.
  std::ofstream(bus_) << "{\"format\": 1, \"ports\": []}\n";
  start();
  ASSERT_TRUE(shows("status=")) << screen();
  // The status directly behind the message shows that both are on the normal screen, not on the
  // alternate one that disappears at the end.
  EXPECT_NE(screen().find("Unable to find any buttons on any port\nstatus=1"), std::string::npos)
      << screen();
  EXPECT_EQ(pane("#{alternate_on}"), "0");
}

TEST_F(ClockviewTerminal, RefusesATerminalItCannotDraw) {
  const std::string before = readfile(bus_);
  struct Case {
    const char* before;
    int rows;
    const char* line;
  };
  for (const Case& c : {Case{"TERM=dumb ", 25, "clockview: terminal type \"dumb\" cannot place the cursor or clear the screen"},
                        Case{"", 24, "clockview: the terminal is 80 x 24; it needs at least 80 x 25"}}) {
    start(c.before, c.rows);
    ASSERT_TRUE(shows("status=")) << screen();
    // Position 0 means that nothing was drawn before the complaint.
    EXPECT_EQ(screen().find(std::string(c.line) + "\nstatus=2\n"), 0u) << screen();
    // Frees the session name for the next case.
    tmux("kill-session -t cv");
  }
  EXPECT_EQ(readfile(bus_), before);
}

TEST_F(ClockviewTerminal, CtrlBackslashGivesTheTerminalBack) {
  // The signal sent by this key normally writes a core file, and the limit of 0 prevents that.
  start("ulimit -c 0; ");
  ASSERT_TRUE(shows("SERIAL NUMBER: [")) << screen();
  keys("C-\\\\");
  // A shell reports death by a signal as 128 plus its number, and SIGQUIT is 3.
  ASSERT_TRUE(shows("status=131")) << screen();
  EXPECT_EQ(pane("#{alternate_on}"), "0");
  EXPECT_EQ(pane("#{cursor_flag}"), "1");
  // stty would print these two if the terminal were still in the mode used for reading single
  // keys.
  EXPECT_EQ(screen().find("-echo"), std::string::npos) << screen();
  EXPECT_EQ(screen().find("-icanon"), std::string::npos) << screen();
}

TEST_F(ClockviewTerminal, HangUpEndsTheProgramAtTheQuestionWithSighupIgnored) {
  // An ignored signal stays ignored across exec, so the program cannot depend on SIGHUP and has to
  // end because its terminal is gone.
  startwithpid("trap \"\" HUP; ");
  ASSERT_TRUE(shows("SERIAL NUMBER: [")) << screen();
  keys("M-t");
  ASSERT_TRUE(shows("CONFIGURATION/STATUS REGISTERS")) << screen();
  keys("Left Enter");
  ASSERT_TRUE(shows("WARNING !!!")) << screen();
  keys("k");
  ASSERT_TRUE(shows("ARE YOU SURE ???")) << screen();
  const std::string before = readfile(bus_);
  tmux("kill-server");
  EXPECT_TRUE(ended()) << "still running after the terminal went away";
  // Losing the terminal must not count as a yes to the question.
  EXPECT_EQ(readfile(bus_), before);
}

TEST_F(ClockviewTerminal, AccentedLettersAndCtrlJAreTypedText) {
  start();
  ASSERT_TRUE(shows("SERIAL NUMBER: [")) << screen();
  keys("e \xc3\xa9 C-j Enter");
  // The accented letter arrives as two UTF-8 bytes and is stored as the single byte 82h, its code
  // in the PC character set. Ctrl-J is stored as 0Ah, and 20h is the filling behind the text.
  EXPECT_TRUE(waitfor([&] { return readfile(bus_).find("\"65820A20") != std::string::npos; })) << readfile(bus_);
}

TEST_F(ClockviewTerminal, AFailedSaveIsToldBelowTheScreenNotInIt) {
  // Sixteen full pages make the file larger than the 1 KiB that the saves may write.
  std::string bus = busfile(std::time(nullptr));
  std::string pages;
  for (int page = 0; page < 16; ++page) pages += std::string(page ? ", \"" : "\"") + std::string(64, 'A') + "\"";
  // Twelve characters are the ten digits and their two quotes.
  bus.replace(bus.find("\"48656C6C6F\""), 12, pages);
  std::ofstream(bus_) << bus;
  const std::string before = readfile(bus_);
  // The limit holds for the pane's shell and the program under it, not for the test, which has
  // already written the larger file.
  start("ulimit -f 1; ");
  ASSERT_TRUE(shows("SERIAL NUMBER: [")) << screen();
  keys("H E L L O Enter");
  const std::string hello = "        48 45 4C 4C 4F 20 20 20 20 20 20 20 20 20 20 20  HELLO";
  ASSERT_TRUE(waitfor([&] { return screenrow(21) == hello; })) << screen();
  EXPECT_EQ(screen().find("File too large"), std::string::npos) << screen();
  // The write did reach the simulated device and is read back from it. Only saving it to the file
  // failed.
  EXPECT_EQ(screenrow(14), hello) << screen();

  keys("Escape");
  ASSERT_TRUE(shows("status=")) << screen();
  EXPECT_EQ(pane("#{alternate_on}"), "0");
  const std::string shown = screen();
  const std::size_t complaint = shown.find("zebkit: cannot write " + bus_ + ": File too large\n");
  EXPECT_NE(complaint, std::string::npos) << shown;
  // Searching from the first complaint onwards also checks the order of the two messages.
  EXPECT_NE(shown.find("clockview: 1 device write was not saved in " + bus_ + "\nstatus=3\n", complaint), std::string::npos)
      << shown;
  // A failed save has to leave the old file whole, not cut off at the limit.
  EXPECT_EQ(readfile(bus_), before);
}

}  // namespace
