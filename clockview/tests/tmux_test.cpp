// SPDX-License-Identifier: MIT
// The frame in a real terminal: the demo program runs in a tmux pane, keys go in with
// send-keys and the screen comes back with capture-pane.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tmux.h"

namespace {

using console::testing::lines;

std::string repeat(const std::string& glyph, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += glyph;
  return out;
}

class Tmux : public console::testing::TmuxTest {
 protected:
  void SetUp() override { opentmux("zebkit-frame-" + std::to_string(getpid()), "demo"); }
  // The pane's shell outlives the demo, so the terminal it gives back can be looked at.
  void start(int cols = 80, int rows = 25) { startsession(FRAMEDEMO "; echo status=$?; exec sleep 60", cols, rows); }
  // The demo, a child of the pane's shell.
  int demopid() {
    const std::string shell = pane("#{pane_pid}");
    std::ifstream children("/proc/" + shell + "/task/" + shell + "/children");
    int pid = 0;
    children >> pid;
    return pid;
  }
};

const std::string banner = "VELTRONIC KT6208/KT6241 DEMO PROGRAM -- SDK VER: 4.3";
const std::string keyline = "PGUP, PGDN => CHANGE PAGE        F1 => LEGEND        ESC => QUIT";

TEST_F(Tmux, FrameLegendKeysAndExit) {
  start();
  ASSERT_TRUE(shows(banner)) << screen();
  std::vector<std::string> rows = lines(screen());
  ASSERT_GE(rows.size(), 24u);
  EXPECT_EQ(rows[0].substr(0, 14 + banner.size()), std::string(14, ' ') + banner);
  EXPECT_EQ(rows[23].substr(0, 8 + keyline.size()), std::string(8, ' ') + keyline);
  EXPECT_NE(rows[3].find("┌───"), std::string::npos) << rows[3];
  EXPECT_NE(rows[4].find("│            FRAME DEMO"), std::string::npos) << rows[4];
  EXPECT_EQ(pane("#{alternate_on}"), "1");

  keys("F1");
  ASSERT_TRUE(shows("KEYSTROKE")) << screen();
  rows = lines(screen());
  EXPECT_EQ(rows[3], std::string(13, ' ') + "   KEYSTROKE │                 FUNCTION");
  EXPECT_EQ(rows[4], std::string(13, ' ') + repeat("─", 13) + "│" + repeat("─", 40));
  EXPECT_EQ(rows[19], std::string(27, ' ') + "PRESS ANY KEY TO CONTINUE");
  keys("x");
  ASSERT_TRUE(shows("LAST KEY: 00 3B")) << screen();
  EXPECT_EQ(lines(screen())[23].substr(0, 8 + keyline.size()), std::string(8, ' ') + keyline);

  keys("M-t");
  EXPECT_TRUE(shows("LAST KEY: 00 14")) << screen();
  keys("PageDown");
  EXPECT_TRUE(shows("LAST KEY: 00 51")) << screen();
  keys("Escape");
  // A lone Esc ends the demo; its last message stays on the terminal it gives back.
  ASSERT_TRUE(shows("status=")) << screen();
  EXPECT_NE(screen().find("frame-demo: done\nstatus=0"), std::string::npos) << screen();
  EXPECT_EQ(pane("#{alternate_on}"), "0");
  EXPECT_EQ(pane("#{cursor_flag}"), "1");
}

TEST_F(Tmux, TraceLineShowsAtTheCursor) {
  start();
  ASSERT_TRUE(shows(banner)) << screen();
  keys("t");
  ASSERT_TRUE(shows("found family code:4")) << screen();
  const std::vector<std::string> rows = lines(screen());
  // The cursor stood just behind "LAST KEY: 74" on row 9 of the screen.
  EXPECT_NE(rows[8].find("LAST KEY: 74    found family code:4"), std::string::npos) << rows[8];
}

TEST_F(Tmux, TooSmallSaysSoUntilItFits) {
  start();
  ASSERT_TRUE(shows(banner)) << screen();
  tmux("resize-window -t demo -x 60 -y 20");
  EXPECT_TRUE(shows("terminal too small: 60 x 20")) << screen();
  tmux("resize-window -t demo -x 80 -y 25");
  EXPECT_TRUE(shows(banner)) << screen();
  EXPECT_EQ(screen().find("too small"), std::string::npos);
}

TEST_F(Tmux, SignalsGiveTheTerminalBack) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    start();
    ASSERT_TRUE(shows(banner)) << screen();
    const int pid = demopid();
    ASSERT_GT(pid, 0);
    kill(pid, sig);
    ASSERT_TRUE(shows("status=")) << screen();
    EXPECT_NE(screen().find("status=" + std::to_string(128 + sig)), std::string::npos)
        << screen();
    EXPECT_EQ(pane("#{alternate_on}"), "0");
    EXPECT_EQ(pane("#{cursor_flag}"), "1");
    tmux("kill-session -t demo");
  }
}

TEST_F(Tmux, RefusesATerminalTooSmall) {
  start(70, 20);
  ASSERT_TRUE(shows("status=")) << screen();
  EXPECT_NE(screen().find("frame-demo: the terminal is 70 x 20; it needs at least 80 x 25\n"
                          "status=2"),
            std::string::npos)
      << screen();
}

}  // namespace
