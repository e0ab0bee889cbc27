// SPDX-License-Identifier: MIT
// The password typed at a real terminal: not echoed, and the echo back afterwards.
#include <signal.h>

#include <filesystem>
#include <fstream>

#include "sim/busfile.h"
#include "sim/testing/testbus.h"
#include "tmux.h"

namespace {

class ZebTerminal : public console::testing::TmuxTest {
 protected:
  void SetUp() override {
    opentmux("zebterminal" + std::to_string(getpid()), "zeb");
    if (IsSkipped()) return;
    folder = std::filesystem::temp_directory_path() / ("zebterminal-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    path = (folder / "bus.json").string();
    std::ofstream(path) << sim::demobus(sim::testing::teststart).dump(2);
  }
  void TearDown() override {
    TmuxTest::TearDown();
    std::filesystem::remove_all(folder);
  }
  // zeb in the terminal, then the terminal's echo setting as stty tells it.
  void run(const std::string& args) {
    // The shell catches the interrupt (so zeb gets it as usual) and lives on to tell.
    startsession("trap : INT; " + std::string(ZEB_BINARY) + " " + args +
                     "; echo status $?; stty -a | tr \" \" \"\\n\" | grep -qx -- -echo && echo ECHO-OFF || echo ECHO-ON",
                 100, 30, {"ZEB_BUS=sim:" + path});
  }
  std::filesystem::path folder;
  std::string path;
};

TEST_F(ZebTerminal, ThePasswordIsTypedWithoutEchoAndTwiceToSetIt) {
  run("subkey 02 2 write --id gate \"behind the gate\"");
  ASSERT_TRUE(shows("Password:")) << screen();
  keys("s3cr3t Enter");
  ASSERT_TRUE(shows("Again:")) << screen();
  keys("s3cr3t Enter");
  ASSERT_TRUE(shows("status 0")) << screen();
  EXPECT_EQ(screen().find("s3cr3t"), std::string::npos) << screen();
  EXPECT_NE(screen().find("subkey 2 of 02 11 22 33 44 55 66 32 written and read back"), std::string::npos) << screen();
  EXPECT_TRUE(shows("ECHO-ON")) << screen();
}

TEST_F(ZebTerminal, TwoPasswordsThatDifferChangeNothing) {
  run("subkey 02 2 write --id gate data");
  ASSERT_TRUE(shows("Password:")) << screen();
  keys("one Enter");
  ASSERT_TRUE(shows("Again:")) << screen();
  keys("two Enter");
  ASSERT_TRUE(shows("status 2")) << screen();
  EXPECT_NE(screen().find("the two passwords differ"), std::string::npos) << screen();
  EXPECT_TRUE(shows("ECHO-ON")) << screen();
}

TEST_F(ZebTerminal, AnInterruptAtThePasswordGivesTheEchoBack) {
  run("subkey 02 0 read");
  ASSERT_TRUE(shows("Password:")) << screen();
  keys("C-c");
  ASSERT_TRUE(shows("status 130")) << screen();
  EXPECT_TRUE(shows("ECHO-ON")) << screen();
}

TEST_F(ZebTerminal, StoppedAtThePasswordTheShellGetsItsEchoBackAndGoingOnHidesItAgain) {
  run("subkey 02 0 read");
  ASSERT_TRUE(shows("Password:")) << screen();
  const std::string tty = pane("#{pane_tty}");
  const auto echoing = [&] {
    const std::string settings = console::testing::shell("stty -a -F " + tty + " 2>&1");
    return settings.find(" -echo ") == std::string::npos && settings.find(" echo ") != std::string::npos;
  };
  ASSERT_FALSE(echoing()) << "hidden while the password is typed";
  keys("C-z");
  EXPECT_TRUE(waitfor(echoing)) << "stopped, the terminal echoes again";
  // The shell here has no job control: the job goes on when told to, as fg would tell it.
  kill(-std::stoi(pane("#{pane_pid}")), SIGCONT);
  EXPECT_TRUE(waitfor([&] { return !echoing(); })) << "going on, the rest of the password is hidden again";
  keys("hidden Enter");
  ASSERT_TRUE(shows("status 0")) << screen();
  EXPECT_EQ(screen().find("hidden"), std::string::npos) << screen();
  EXPECT_TRUE(shows("ECHO-ON")) << screen();
}

}  // namespace
