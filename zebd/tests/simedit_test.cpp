// SPDX-License-Identifier: MIT
// zebsim through the server: its edits land on the bus the server serves, at once, while
// other programs use it; its output is what it is on the bus file.
#include "serverfixture.h"

namespace zebd::testing {
namespace {

using namespace std::chrono_literals;

const std::string addedrom = "84 00 00 00 00 00 07 E0";

std::string zebsim(const std::string& words) { return std::string(ZEBSIM_BINARY) + " " + words; }

TEST_F(Served, ZebsimPrintsThroughTheServerWhatItPrintsOnTheBusFile) {
  const std::string direct = copyofbus();
  start();
  const std::string served = "zebd:" + socket;
  // Reads, then edits that succeed and fail, then reads of what the edits left.
  const std::vector<std::string> commands = {
      "show", "show --json", "dump 0C 0", "dump 02", "fault show",
      "add 1 KT6241 '00 00 00 00 00 07'", "add 3 01 'A1 A2 A3 A4 A5 A6'", "remove 99", "remove 0",
      "set 0C page 2 parts list", "set 0C page 300 x", "set 0C clock now",
      "fault add 1 noise 0.25 7", "fault add 01 mute", "fault add 1 mute", "fault clear 1",
      "adapter 2 on", "adapter 1 none", "frob", "show --frob",
      "show", "show --json", "dump 0C 2", "fault show",
  };
  for (const std::string& command : commands) {
    const Run there = program(zebsim("--bus '" + direct + "' " + command), "sim");
    const Run here = program(zebsim(command), served);
    EXPECT_EQ(here.status, there.status) << command << ": " << here.err;
    EXPECT_EQ(here.out, there.out) << command;
    EXPECT_EQ(here.err, there.err) << command;
  }
  // The page was set on the bus itself, not only in the file.
  Client client = connect();
  EXPECT_EQ(client.call({{"op", "read"}, {"rom", memoryrom}, {"page", 2}})["data"],
            "7061727473206C697374" + std::string(44, '0'));
  // Page text is data, and stays out of the log.
  EXPECT_EQ(logtext().find("parts"), std::string::npos) << logtext();

  // init only replaces the served bus when told to.
  const Run init = program(zebsim("init"), served);
  EXPECT_EQ(init.status, 1);
  EXPECT_EQ(init.err, "zebsim: " + bus + " exists; 'zebsim init --force' replaces it\n");
  const Run forced = program(zebsim("init --empty --force"), served);
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(forced.out, "wrote an empty bus to " + bus + "\n");
  EXPECT_EQ(client.call({{"op", "survey"}})["ports"][0]["adapter"], false);
}

TEST_F(Served, AnEditDoesNotWaitForAPortAnotherClientHolds) {
  start();
  Client holder = connect();
  holder.call({{"op", "lease"}, {"port", 1}, {"ms", 60000}});
  holder.call({{"op", "port"}, {"port", 1}, {"call", "open"}});
  const auto began = std::chrono::steady_clock::now();
  const Run added = program(zebsim("add 1 01 'B1 B2 B3 B4 B5 B6'"), "zebd:" + socket);
  EXPECT_EQ(added.status, 0) << added.err;
  EXPECT_LT(std::chrono::steady_clock::now() - began, 30s);
  // The holder's own bus has the button at its next reset.
  EXPECT_EQ(holder.call({{"op", "port"}, {"port", 1}, {"call", "reset"}})["status"], "ok");
  holder.call({{"op", "release"}, {"port", 1}});
  EXPECT_EQ(connect().call({{"op", "survey"}, {"port", 1}})["ports"][0]["roms"].size(), 5u);
}

TEST_F(Served, ZebsimSaysWhenNoServerAnswersOrTheBusIsNotSimulated) {
  const Run none = program(zebsim("show"), "zebd:" + socket);
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.err, "zebsim: no zebd server listens on " + socket + "\n");
  EXPECT_EQ(none.out, "");

  // A bus master on a serial line, with a simulated bus behind the pseudo-terminal.
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t model = fork();
  if (model == 0) {
    dup2(out[1], STDOUT_FILENO);
    execl(SERIALMODEL_BINARY, SERIALMODEL_BINARY, bus.c_str(), nullptr);
    _exit(127);
  }
  close(out[1]);
  std::string line;
  char c = 0;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  ASSERT_FALSE(line.empty());
  server = spawn({ZEBD_BINARY, "--foreground", "--socket", socket, "--bus", "serial:" + line}, log);
  std::optional<Client> client;
  for (int tries = 0; tries < 2000 && !client; ++tries) {
    try {
      client.emplace(connect());
    } catch (const ClientError&) {
      std::this_thread::sleep_for(10ms);
    }
  }
  ASSERT_TRUE(client) << logtext();
  const Run refused = program(zebsim("add 1 01"), "zebd:" + socket);
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err, "zebsim: zebd on " + socket +
                             ": the served bus is not a simulated one; zebsim works on sim and simhost buses\n");
  EXPECT_EQ(stop(), 0);
  kill(model, SIGTERM);
  waitpid(model, nullptr, 0);
}

}  // namespace
}  // namespace zebd::testing
