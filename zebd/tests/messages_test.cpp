// SPDX-License-Identifier: MIT
// What the server and its neighbours say when something is refused.
#include "serverfixture.h"

namespace zebd::testing {
namespace {

using nlohmann::json;

// The server holds the bus file while the program tries to open it directly, so the refusal can
// name both the file and the process id kept in `server`.
TEST_F(Served, AProgramThatFindsTheBusFileServedIsToldToUseTheServer) {
  start();
  const Run direct = program(ZEB_BINARY " list", "sim:" + bus);
  EXPECT_EQ(direct.status, 2);
  EXPECT_NE(direct.err.find("bus file " + bus + " is in use by zebd (pid " + std::to_string(server) +
                            "), which serves it: reach the bus through it with ZEB_BUS=zebd"),
            std::string::npos)
      << direct.err;
}

// An id comes back as it was sent, or the request is refused: never rounded.
TEST_F(Served, RefusalsSayWhatIsWrongInWords) {
  start();
  const int fd = raw();
  ASSERT_GE(fd, 0);
  struct Case {
    std::string line;
    json id;
    std::string message;  // empty: taken
  };
  // The first id needs more than 64 bits, so JSON parsing makes it a double,
  // 1.2345678901234568e+22; echoing that would not match what was sent, hence the null id. The
  // last is 2^64 - 1, the largest that fits, and comes back exact.
  const Case cases[] = {
      {R"({"id": 1, "op": "sequence", "port": 1, "rom": "0C", "send": "", "read": 0})", 1,
       "\"rom\" has 1 byte, not 8"},
      {R"({"id": 12345678901234567890123, "op": "survey", "port": 3})", nullptr,
       "\"id\" 1.2345678901234568e+22 is not a whole number of at most 64 bits"},
      {R"({"id": 18446744073709551615, "op": "survey", "port": 3})", json(18446744073709551615ull), ""},
  };
  // All cases share one connection, so a refusal must leave it fit for the next request.
  for (const Case& c : cases) {
    sendall(fd, c.line + "\n");
    const json reply = json::parse(readline(fd));
    EXPECT_EQ(reply["id"], c.id) << c.line << ": " << reply.dump();
    if (c.message.empty()) {
      EXPECT_EQ(reply["ok"], true) << reply.dump();
    } else {
      EXPECT_NE(reply["error"]["message"].get<std::string>().find(c.message), std::string::npos) << reply.dump();
    }
  }
  close(fd);
}

TEST_F(Served, AnEmptySocketPathIsToldSo) {
  const std::string err = (folder / "err").string();
  // The empty path is an argument of its own, so the option has a value and that value is empty.
  const pid_t child = spawn({ZEBD_BINARY, "--foreground", "--socket", "", "--bus", "sim:" + bus}, err);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Polled with WNOHANG because a server that accepted the path would run on, and a blocking wait
  // would hang the test.
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      FAIL() << "zebd took an empty socket path and served";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(WEXITSTATUS(status), 2);
  std::ifstream in(err);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "zebd: the socket path is empty\n");
}

}  // namespace
}  // namespace zebd::testing
