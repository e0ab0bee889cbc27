// SPDX-License-Identifier: MIT
// A program watching through the server sees the buttons zebsim adds and removes through it.
#include "serverfixture.h"

namespace zebd::testing {
namespace {

using namespace std::chrono_literals;

// The add below gives only the six middle bytes, 00 00 00 00 00 07; the leading 84 and the closing
// E0 are what zebsim has to print around them.
const std::string addedrom = "84 00 00 00 00 00 07 E0";

std::string textof(const std::filesystem::path& path) {
  std::ostringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

// Waits until the file holds a line with both texts.
bool waitforline(const std::filesystem::path& path, const std::string& one, const std::string& other) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    // The whole file is read again each round, so a line caught half written is matched complete
    // in a later one.
    std::istringstream lines(textof(path));
    for (std::string line; std::getline(lines, line);)
      if (line.find(one) != std::string::npos && line.find(other) != std::string::npos) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

TEST_F(Served, ZebWatchSeesAButtonThatZebsimAddsAndRemovesThroughTheServer) {
  start();
  const std::string served = "zebd:" + socket;
  const std::filesystem::path events = folder / "events";
  // spawn uses execv, which searches no PATH, hence the full path; env then becomes the watcher,
  // so this pid is the one to signal later.
  const pid_t watch = spawn({"/usr/bin/env", "ZEB_BUS=" + served, ZEB_BINARY, "watch", "--json"}, events.string());
  // An arrival already reported proves the watcher is running before the bus is edited.
  ASSERT_TRUE(waitforline(events, "arrived", memoryrom)) << textof(events);

  const Run added = program(ZEBSIM_BINARY " add 1 KT6241 '00 00 00 00 00 07'", served);
  EXPECT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(added.out, addedrom + "\n");
  EXPECT_TRUE(waitforline(events, "arrived", addedrom)) << textof(events);
  // Twenty characters are the first seven bytes with their spaces, so the last byte is not
  // compared.
  EXPECT_NE(busfile().dump().find(addedrom.substr(0, 20)), std::string::npos);

  const Run removed = program(ZEBSIM_BINARY " remove 84", served);
  EXPECT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(removed.out, "removed " + addedrom + " (KT6241) from port 1\n");
  EXPECT_TRUE(waitforline(events, "left", addedrom)) << textof(events);
  EXPECT_EQ(busfile().dump().find(addedrom.substr(0, 20)), std::string::npos);
  // TearDown ends only the server. Reaping the watcher first also means the events file is final
  // when searched for a false departure.
  kill(watch, SIGTERM);
  waitpid(watch, nullptr, 0);
  // The buttons that stayed did not leave and come back.
  EXPECT_EQ(textof(events).find("\"left\",\"model\":\"64-kbit"), std::string::npos) << textof(events);
  EXPECT_NE(logtext().find(": zebsim add 1 KT6241 "), std::string::npos) << logtext();
  EXPECT_NE(logtext().find("uid " + std::to_string(getuid()) + " "), std::string::npos) << logtext();
}

}  // namespace
}  // namespace zebd::testing
