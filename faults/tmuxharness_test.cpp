// SPDX-License-Identifier: MIT
// A test in tmux that dies without its teardown, as one that ctest kills for its timeout does,
// leaves nothing running: the tmux server and the pane's programs end with it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tmux.h"

namespace {

using Clock = std::chrono::steady_clock;

// The test's other half, in the child it kills: a session whose programs ignore the hang-up
// that ending the server sends, then a wait to be killed.
class Harness : public console::testing::TmuxTest {
 public:
  void TestBody() override {}
  [[noreturn]] void waitinasession(const char* server, const char* note) {
    opentmux(server, "wait");
    startsession("trap \"\" HUP; sleep 600; true");
    { std::ofstream(note) << pane("#{pid} #{pane_pid}") << '\n'; }
    for (;;) pause();
  }
};

// Whether any process that is not a zombie is `pid` (by itself) or in process group `group`.
bool running(pid_t pid, pid_t group) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat) || stat.rfind(')') == std::string::npos) continue;
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    char state = 0;
    pid_t parent = 0, pgrp = 0;
    fields >> state >> parent >> pgrp;
    const pid_t self = std::atoi(entry.path().filename().c_str());
    if (state != 'Z' && ((pid != 0 && self == pid) || (group != 0 && pgrp == group))) return true;
  }
  return false;
}

TEST(TmuxHarness, KilledTestLeavesNoServerAndNoProgram) {
  if (console::testing::findprogram("tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  const std::string server = "zebkit-harness-" + std::to_string(getpid());
  const std::string note = ::testing::TempDir() + server + ".pids";
  std::filesystem::remove(note);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Harness().waitinasession(server.c_str(), note.c_str());
  }
  pid_t serverpid = 0, panepid = 0;
  for (const auto deadline = Clock::now() + std::chrono::seconds(30); Clock::now() < deadline && panepid == 0;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::ifstream(note) >> serverpid >> panepid;
  }
  std::filesystem::remove(note);
  kill(child, SIGKILL);  // as ctest ends a test that runs past its timeout
  waitpid(child, nullptr, 0);
  ASSERT_NE(panepid, 0) << "the session did not start";

  bool gone = false;
  for (const auto deadline = Clock::now() + std::chrono::seconds(10); Clock::now() < deadline && !gone;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    gone = !running(serverpid, panepid);
  }
  EXPECT_TRUE(gone) << "the tmux server " << serverpid << " or the pane's processes (group " << panepid
                    << ") outlived the test";
  if (!gone) {  // this test itself leaves nothing either
    kill(-panepid, SIGKILL);
    kill(serverpid, SIGKILL);
  }
}

}  // namespace
