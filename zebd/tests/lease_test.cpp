// SPDX-License-Identifier: MIT
// Leases as their users rely on them: kept alive by use, fair between clients, honest
// about how they ended, and logged under the client's own name.
#include <sys/stat.h>

#include "serverfixture.h"

namespace zebd::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

json writepage(int page, unsigned byte) {
  return {{"op", "write"}, {"rom", memoryrom}, {"port", 1}, {"page", page}, {"data", filled(byte)}};
}

TEST_F(Served, PortCallsKeepALeaseAliveLongPastItsLength) {
  start();
  Client holder = connect();
  holder.call({{"op", "lease"}, {"port", 1}, {"ms", 300}});
  holder.call({{"op", "port"}, {"port", 1}, {"call", "open"}});
  const auto until = std::chrono::steady_clock::now() + 1200ms;
  while (std::chrono::steady_clock::now() < until) {
    holder.call({{"op", "port"}, {"port", 1}, {"call", "reset"}});
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_FALSE(holder.nextevent(0ms)) << "the lease ran out while in use";
  EXPECT_EQ(holder.call({{"op", "port"}, {"port", 1}, {"call", "reset"}})["status"], "ok");
  holder.call({{"op", "release"}, {"port", 1}});
}

// With both queues full at once, the server takes one request from each client in turn.
TEST_F(Served, TurnsRotateBetweenAClientWithManyRequestsAndOneWithOne) {
  start();
  Client blocker = connect();
  blocker.call({{"op", "write"}, {"rom", memoryrom}, {"page", 0}, {"data", filled(0)}});
  blocker.call({{"op", "lease"}, {"port", 1}, {"ms", 60000}});
  const int many = raw();
  ASSERT_GE(many, 0);
  std::string burst;
  for (unsigned value = 1; value <= 30; ++value) burst += writepage(0, value).dump() + "\n";
  sendall(many, burst);
  std::this_thread::sleep_for(200ms);
  const int one = raw();
  ASSERT_GE(one, 0);
  sendall(one, json{{"op", "read"}, {"rom", memoryrom}, {"port", 1}, {"page", 0}}.dump() + "\n");
  std::this_thread::sleep_for(200ms);
  blocker.call({{"op", "release"}, {"port", 1}});
  const json read = json::parse(readline(one));
  // The page holds the value of the last write served before the read: one, or none.
  const std::string data = read.at("data");
  EXPECT_TRUE(data == filled(0) || data == filled(1)) << data;
  for (int reply = 0; reply < 30; ++reply) EXPECT_EQ(json::parse(readline(many)).value("ok", false), true);
  close(many);
  close(one);
}

TEST_F(Served, ASurveyOfTheWholeBusWaitsForALeaseOnAnyOfItsPorts) {
  start();
  Client holder = connect();
  Client surveyor = connect();
  holder.call({{"op", "lease"}, {"port", 2}, {"ms", 400}});
  const auto asked = std::chrono::steady_clock::now();
  surveyor.call({{"op", "survey"}});
  EXPECT_GE(std::chrono::steady_clock::now() - asked, 350ms);
}

TEST_F(Served, APlainReleaseIsNoExpiry) {
  start();
  Client holder = connect();
  holder.call({{"op", "lease"}, {"port", 1}, {"ms", 300}});
  holder.call({{"op", "release"}, {"port", 1}});
  const std::optional<json> event = holder.nextevent(600ms);
  EXPECT_FALSE(event) << event->dump();
  holder.call({{"op", "survey"}});
  EXPECT_EQ(logtext().find("ran out"), std::string::npos) << logtext();
  EXPECT_NE(logtext().find("lease port 1 for 300 ms"), std::string::npos) << logtext();
}

// The server runs as root here; the client is a child that became another user.
TEST_F(Served, TheLogNamesTheClientsUidNotTheServers) {
  if (geteuid() != 0) GTEST_SKIP() << "switching to another uid needs root";
  start();
  constexpr uid_t other = 65534;
  chmod(folder.c_str(), 0755);
  chmod(socket.c_str(), 0666);
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(other) != 0 || setuid(other) != 0) _exit(3);
    const int fd = raw();
    if (fd < 0) _exit(4);
    sendall(fd, writepage(3, 0x33).dump() + "\n");
    _exit(json::parse(readline(fd)).value("ok", false) ? 0 : 5);
  }
  int status = -1;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  const std::string name = "uid " + std::to_string(other) + " pid " + std::to_string(child) + ": ";
  EXPECT_NE(logtext().find(name), std::string::npos) << logtext();
}

}  // namespace
}  // namespace zebd::testing
