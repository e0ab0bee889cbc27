// SPDX-License-Identifier: MIT
// Test support for a program in a real terminal: a tmux server of the test's own with one
// session, keys in through send-keys, the screen back through capture-pane.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "shell.h"

namespace console::testing {

class TmuxTest : public ::testing::Test {
 protected:
  // Skips the test where tmux is not installed. `name` makes the server the test's own;
  // `session` is the name commands give with -t.
  void opentmux(const std::string& name, const std::string& session) {
    tmux_ = findprogram("tmux");
    if (tmux_.empty()) GTEST_SKIP() << "tmux is not installed";
    session_ = session;
    conf_ = ::testing::TempDir() + name + ".conf";
    std::ofstream(conf_) << "set -g status off\n"
                            "set -g remain-on-exit on\n"
                            "set -g default-terminal tmux-256color\n"
                            "set -g escape-time 0\n";
    base_ = "LC_ALL=C.UTF-8 " + tmux_ + " -L " + name + " -f " + conf_;
    // The server is a daemon, out of reach when a timeout kills the test: a job of its own
    // waits for the test to end, however it ends, then kills every pane's processes and the
    // server, so nothing outlives the test. (## is a # once run-shell has expanded formats.)
    const std::string server = tmux_ + " -L " + name;
    guard_ = "while kill -0 " + std::to_string(getpid()) + " 2>/dev/null; do sleep 0.2; done; for p in $(" +
             server + " list-panes -a -F \"##{pane_pid}\"); do kill -9 -$p; done 2>/dev/null; " + server +
             " kill-server";
  }
  void TearDown() override {
    if (tmux_.empty()) return;
    shell(base_ + " kill-server 2>/dev/null");
    std::remove(conf_.c_str());
  }
  // The session, `cols` x `rows`, runs `command` (in single quotes) through its shell with
  // LC_ALL=C.UTF-8 and each of `environment` (NAME=VALUE).
  void startsession(const std::string& command, int cols = 80, int rows = 25,
                    const std::vector<std::string>& environment = {}) {
    std::string options = " -e LC_ALL=C.UTF-8";
    for (const std::string& setting : environment) options += " -e " + setting;
    shell(base_ + " new-session -d -s " + session_ + " -x " + std::to_string(cols) + " -y " + std::to_string(rows) +
          options + " '" + command + "' \\; run-shell -b '" + guard_ + "'");
  }
  std::string tmux(const std::string& args) { return shell(base_ + " " + args); }
  std::string screen() { return tmux("capture-pane -p -t " + session_); }
  // Row `row` counted from 1, empty past the last.
  std::string screenrow(int row) {
    const std::vector<std::string> rows = lines(screen());
    return row <= static_cast<int>(rows.size()) ? rows[row - 1] : std::string();
  }
  std::string pane(const char* format) {
    std::string v = tmux("display-message -p -t " + session_ + " '" + format + "'");
    while (!v.empty() && v.back() == '\n') v.pop_back();
    return v;
  }
  void keys(const std::string& names) { tmux("send-keys -t " + session_ + " " + names); }
  // Polls until the condition holds; a terminal is asynchronous, but never takes seconds.
  bool waitfor(const std::function<bool()>& ready, int tries = 200) {
    for (int i = 0; i < tries; ++i) {
      if (ready()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }
  bool shows(const std::string& text) {
    return waitfor([&] { return screen().find(text) != std::string::npos; });
  }

  std::string tmux_, session_, conf_, base_, guard_;
};

}  // namespace console::testing
