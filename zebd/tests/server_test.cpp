// SPDX-License-Identifier: MIT
#include <sys/stat.h>

#include "serverfixture.h"

namespace zebd::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

TEST_F(Served, GreetsWithItsProtocolAndSurveysTheBus) {
  start();
  Client client = connect();
  EXPECT_EQ(client.greeting()["server"], "zebd");
  // A change of the protocol number has to be made here too.
  EXPECT_EQ(client.greeting()["protocol"], 2);
  const json survey = client.call({{"op", "survey"}});
  // Ports without an adapter are listed as well, so a port's place in the list stays its number
  // less one.
  ASSERT_EQ(survey["ports"].size(), 3u);
  EXPECT_EQ(survey["ports"][0]["adapter"], true);
  // The order is that of a search which takes 0 before 1 from the lowest bit: 04h begins 0, 0, 1,
  // 0, then 0Ch 0, 0, 1, 1, then 02h 0, 1, and 01h with 1 comes last.
  EXPECT_EQ(survey["ports"][0]["roms"],
            json({clockrom, memoryrom, subkeyrom, "01 A0 B1 C2 D3 E4 F5 25"}));
  EXPECT_EQ(survey["ports"][1]["adapter"], false);
  EXPECT_EQ(client.call({{"op", "survey"}, {"port", 1}})["ports"].size(), 1u);

  struct stat socketstat {};
  ASSERT_EQ(lstat(socket.c_str(), &socketstat), 0);
  // Connecting needs write permission on the socket file, so 0600 keeps other ordinary users out.
  EXPECT_EQ(socketstat.st_mode & 0777, 0600u);
}

TEST_F(Served, AcknowledgedWritesAreInTheBusFileAfterSigterm) {
  start();
  {
    Client client = connect();
    // The request names no port: the server finds the button, and its reply says where.
    EXPECT_EQ(client.call({{"op", "write"}, {"rom", memoryrom}, {"page", 7}, {"data", filled(0x5A)}})["port"], 1);
    EXPECT_EQ(client.call({{"op", "read"}, {"rom", memoryrom}, {"page", 7}})["data"], filled(0x5A));
    client.call({{"op", "write"}, {"rom", clockrom}, {"port", 1}, {"page", 2}, {"data", "414243"}});
    // Three bytes are 6 hex digits; the other 58 of the page's 64 are zeros.
    EXPECT_EQ(client.call({{"op", "read"}, {"rom", clockrom}, {"page", 2}})["data"], "414243" + std::string(58, '0'));
    const json two = client.call({{"op", "read"}, {"rom", memoryrom}, {"page", 6}, {"count", 2}});
    // Two pages come as one string, page 6 untouched and then page 7.
    EXPECT_EQ(two["data"], std::string(64, '0') + filled(0x5A));
    client.call({{"op", "setclock"}, {"rom", clockrom}, {"time", 1800000000}});
    const std::string registers = client.call({{"op", "registers"}, {"rom", clockrom}})["registers"];
    // 203h-206h, least significant byte first; the clock runs on meanwhile.
    std::uint32_t clock = 0;
    // The registers start at 200h with two digits a byte, so 203h is at digit 6. Going from i = 3
    // down puts the high byte first: 1800000000 is 6B49D200h, stored as 00 D2 49 6B, and the loop
    // builds 6B, 6B49, 6B49D2, 6B49D200.
    for (int i = 3; i >= 0; --i) clock = clock << 8 | std::stoul(registers.substr(6 + 2 * i, 2), nullptr, 16);
    EXPECT_GE(clock, 1800000000u);
    // Ten seconds are allowed between setting the clock and reading it.
    EXPECT_LT(clock, 1800000010u);
  }
  EXPECT_EQ(stop(SIGTERM), 0);
  // Read after the server has exited, so only what it saved can be found here.
  EXPECT_EQ(filepage(busfile(), memoryrom, 7), filled(0x5A));
  // It made the socket itself, so it also removes it; compare the socket passed by systemd below.
  EXPECT_FALSE(std::filesystem::exists(socket));
  const std::string text = logtext();
  EXPECT_NE(text.find("uid " + std::to_string(getuid()) + " pid "), std::string::npos) << text;
  EXPECT_NE(text.find("write page 7 of " + memoryrom), std::string::npos) << text;
  EXPECT_NE(text.find("stopping on SIGTERM"), std::string::npos) << text;
}

TEST_F(Served, SubkeyPasswordsNeverReachTheLog) {
  start();
  Client client = connect();
  const std::string password = "7365736163726574";  // "secaret"
  const std::string data = "66656163686573";
  // Values travel as hex: the id field is "door" filled up with zeros to 8 bytes.
  client.call({{"op", "writesubkey"}, {"rom", subkeyrom}, {"subkey", 1}, {"idfield", "646F6F7200000000"},
               {"password", password}, {"data", data}});
  const json read = client.call({{"op", "readsubkey"}, {"rom", subkeyrom}, {"subkey", 1}, {"password", password}});
  EXPECT_EQ(read["idfield"], "646F6F7200000000");
  // Only the start is compared, as the reply may go on past the bytes written.
  EXPECT_EQ(std::string(read["data"]).substr(0, data.size()), data);
  // The log is read after the exit, when nothing more can be added to it.
  EXPECT_EQ(stop(), 0);
  const std::string text = logtext();
  // Shows that the operation is logged; without this, an empty log would pass the search for
  // secrets.
  EXPECT_NE(text.find("writesubkey 1 of " + subkeyrom), std::string::npos) << text;
  for (const std::string& secret : {password, std::string("secaret"), data})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in\n" << text;
}

TEST_F(Served, BadRequestsGetOneErrorEachAndTheConnectionGoesOn) {
  start();
  const int fd = raw();
  ASSERT_GE(fd, 0);
  struct Case {
    std::string line;
    std::string error;
  };
  // Some cases sit right at a limit: page 256 is one past the last, and 7 pages from 250 would end
  // at 256, while 6 would fit. The 60000 brackets are short enough not to be refused for their
  // size, so the depth of nesting is what is tried.
  const Case cases[] = {
      {"{\"op\": \"survey\"", "malformed"},
      {"[1, 2]", "malformed"},
      {"not json at all", "malformed"},
      {"{\"id\": 3}", "malformed"},
      {std::string(30000, '[') + std::string(30000, ']'), "malformed"},
      {"{\"id\": 4, \"op\": \"format\"}", "unknownop"},
      {"{\"id\": 5, \"op\": \"read\", \"rom\": \"" + memoryrom + "\"}", "badargument"},
      {"{\"id\": 6, \"op\": \"read\", \"rom\": \"0C 01\", \"page\": 1}", "badargument"},
      {"{\"id\": 7, \"op\": \"read\", \"rom\": \"" + memoryrom + "\", \"page\": 256}", "badargument"},
      {"{\"id\": 8, \"op\": \"read\", \"rom\": \"" + memoryrom + "\", \"page\": 250, \"count\": 7}", "badargument"},
      {"{\"id\": 9, \"op\": \"write\", \"rom\": \"" + memoryrom + "\", \"page\": 1, \"data\": \"XY\"}", "badargument"},
      {"{\"id\": 10, \"op\": \"lease\", \"port\": 1, \"ms\": 600000}", "badargument"},
      {"{\"id\": 11, \"op\": \"release\", \"port\": 2}", "badargument"},
      {"{\"id\": 12, \"op\": \"read\", \"rom\": \"0C 99 00 00 00 00 00 00\", \"page\": 1, \"port\": 1}", "notfound"},
      {"{\"id\": 13, \"op\": \"registers\", \"rom\": \"" + memoryrom + "\"}", "wrongfamily"},
      {"{\"id\": 14, \"op\": \"read\", \"rom\": \"" + clockrom + "\", \"page\": 17}", "badargument"},
  };
  for (const Case& test : cases) {
    sendall(fd, test.line + "\n");
    // One line is read for each request, so a second reply to any of them would be taken for the
    // answer to the next and fail there.
    const json reply = json::parse(readline(fd));
    EXPECT_EQ(reply["ok"], false) << test.line;
    EXPECT_EQ(reply["error"]["kind"], test.error) << test.line << ": " << reply.dump();
    EXPECT_FALSE(std::string(reply["error"]["message"]).empty());
    // Three members even where the line could not be parsed, so a client can look for the id in
    // any reply.
    EXPECT_EQ(reply.size(), 3u) << "id, ok and error alone: " << reply.dump();
    // An id that could be read comes back even when the rest is refused, as with {"id": 3}, which
    // has no op.
    if (test.line.starts_with("{\"id\": ")) {
      EXPECT_TRUE(reply["id"].is_number()) << reply.dump();
    }
  }
  // The empty line gets no reply, or the next line read would not have the id "last". The id may
  // be a string, and a carriage return before the newline does no harm.
  sendall(fd, "\n{\"id\": \"last\", \"op\": \"survey\", \"port\": 3}\r\n");
  const json reply = json::parse(readline(fd));
  EXPECT_EQ(reply["id"], "last");
  EXPECT_EQ(reply["ok"], true);
  close(fd);
}

TEST_F(Served, OversizedRequestIsRefusedUnreadAndTheNextOneServed) {
  start();
  const int fd = raw();
  // Both requests go out in one piece, so the server has to find the newline that ends the long
  // one and start again right after it.
  sendall(fd, "{\"op\": \"survey\", \"pad\": \"" + std::string(200'000, 'x') + "\"}\n{\"op\": \"survey\", \"id\": 2}\n");
  const json refused = json::parse(readline(fd));
  EXPECT_EQ(refused["error"]["kind"], "toolarge");
  const json next = json::parse(readline(fd));
  EXPECT_EQ(next["id"], 2);
  EXPECT_EQ(next["ok"], true);
  close(fd);
}

TEST_F(Served, SlowAndTruncatedRequestsAreRefusedAndOthersServed) {
  start({"--request-timeout", "300"});
  const int slow = raw();
  // No newline follows and the connection stays open, so only the time limit can end this request.
  sendall(slow, "{\"op\": \"sur");
  Client other = connect();
  // Asked while the slow request is still unfinished: one client's delay must not hold up another.
  EXPECT_NO_THROW(other.call({{"op", "survey"}, {"port", 2}}));
  const json refused = json::parse(readline(slow));
  EXPECT_EQ(refused["error"]["kind"], "slow");
  EXPECT_EQ(readline(slow), "");  // and let go
  close(slow);

  const int cut = raw();
  sendall(cut, "{\"op\": \"survey\"");
  // Closes only the sending direction. The server sees the end of the input, and its refusal can
  // still be read here.
  shutdown(cut, SHUT_WR);
  EXPECT_EQ(json::parse(readline(cut))["error"]["kind"], "truncated");
  close(cut);
  EXPECT_NO_THROW(other.call({{"op", "survey"}, {"port", 2}}));
}

TEST_F(Served, LeaseHoldsThePortUntilReleasedOrItsTimeRunsOut) {
  start();
  Client holder = connect();
  Client waiter = connect();
  // Short enough to run out during the test, since this first lease is never released in time.
  holder.call({{"op", "lease"}, {"port", 1}, {"ms", 400}});
  // Another port stays free.
  EXPECT_NO_THROW(waiter.call({{"op", "survey"}, {"port", 2}}));
  const auto asked = std::chrono::steady_clock::now();
  // The waiter belongs to this thread until join(); the test does not touch it meanwhile.
  std::thread reader([&] { waiter.call({{"op", "read"}, {"rom", memoryrom}, {"port", 1}, {"page", 0}}); });
  // Gives the reader's request time to arrive and wait for the port before the holder makes its
  // own.
  std::this_thread::sleep_for(100ms);
  // The holder's own requests run meanwhile.
  EXPECT_NO_THROW(holder.call({{"op", "read"}, {"rom", memoryrom}, {"port", 1}, {"page", 0}}));
  reader.join();
  // `asked` is taken a little after the lease began, so somewhat less than the full 400 ms may
  // remain.
  EXPECT_GE(std::chrono::steady_clock::now() - asked, 350ms);
  const std::optional<json> expired = holder.nextevent(1s);
  ASSERT_TRUE(expired);
  EXPECT_EQ((*expired)["event"], "leaseexpired");
  // A lease that ran out is gone, so there is nothing left to release.
  EXPECT_THROW(holder.call({{"op", "release"}, {"port", 1}}), ClientError);

  holder.call({{"op", "lease"}, {"port", 1}, {"ms", 60000}});
  holder.call({{"op", "release"}, {"port", 1}});
  const auto released = std::chrono::steady_clock::now();
  waiter.call({{"op", "survey"}});
  // Far less than the lease's minute, so it is the release that freed the port.
  EXPECT_LT(std::chrono::steady_clock::now() - released, 2s);
}

TEST_F(Served, ASecondServerOnTheSameSocketIsRefused) {
  start();
  const std::string second = (folder / "second.log").string();
  // The second server gets a bus file of its own, so the socket alone is the reason for the
  // refusal.
  const pid_t other = spawn({ZEBD_BINARY, "--foreground", "--socket", socket, "--bus", "sim:" + (folder / "b2.json").string()}, second);
  int status = 0;
  waitpid(other, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 2);
  std::ostringstream text;
  text << std::ifstream(second).rdbuf();
  EXPECT_NE(text.str().find("another server is listening on " + socket), std::string::npos) << text.str();
  // The first server must still be reachable: the attempt may not have removed or replaced its
  // socket.
  EXPECT_NO_THROW(connect().call({{"op", "survey"}, {"port", 3}}));
}

TEST_F(Served, RefusesToReplaceWhatIsNotASocketAndServesAfterAKilledOne) {
  // An ordinary file stands where the socket should go.
  std::ofstream(socket) << "keep";
  const pid_t refused = spawn({ZEBD_BINARY, "--foreground", "--socket", socket, "--bus", "sim:" + bus}, log);
  int status = 0;
  waitpid(refused, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_NE(logtext().find(socket + " exists and is not a socket"), std::string::npos) << logtext();
  // Cleared by hand, as the server refuses to do it.
  std::filesystem::remove(socket);

  start();
  // A killed server cannot remove its socket, so the file stays. The next start has to tell this
  // from a socket in use, as in the test before, and take its place.
  stop(SIGKILL);
  ASSERT_TRUE(std::filesystem::exists(socket));  // left behind, nobody listening
  start();
  EXPECT_NO_THROW(connect().call({{"op", "survey"}}));
}

TEST_F(Served, SubscribersGetTheButtonsThenArrivedAndLeftEvents) {
  // The KT5102 leaves after some slots and comes back after as many.
  const pid_t edit = spawn({ZEBSIM_BINARY, "--bus", bus, "fault", "add", "02", "leave", "4000", "4000"}, log);
  int status = 0;
  waitpid(edit, &status, 0);
  // The fault is put into the bus file before the server starts and has the file in use.
  ASSERT_EQ(WEXITSTATUS(status), 0) << logtext();
  start();
  Client watcher = connect();
  Client second = connect();
  watcher.call({{"op", "subscribe"}});
  std::vector<std::string> seen;
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (std::chrono::steady_clock::now() < deadline) {
    // A short wait, so that the deadline is looked at even when no events come.
    const std::optional<json> event = watcher.nextevent(200ms);
    if (!event) continue;
    seen.push_back(std::string((*event)["event"]) + " " + std::string((*event)["rom"]));
    // The first four events are the buttons present, this one among them. Looking past the fourth
    // keeps that first arrival from being taken for the return.
    if (seen.back() == "arrived " + subkeyrom && seen.size() > 4) break;
  }
  // Four arrivals, one leaving and one return make six. It also guards the iterator arithmetic
  // below, which needs at least four.
  ASSERT_GE(seen.size(), 6u);
  EXPECT_EQ(std::count(seen.begin(), seen.begin() + 4, std::string("arrived " + clockrom)), 1);
  EXPECT_NE(std::find(seen.begin(), seen.end(), "left " + subkeyrom), seen.end());
  EXPECT_EQ(seen.back(), "arrived " + subkeyrom);
  // A later subscriber gets the same view: what is there now arrives first.
  second.call({{"op", "subscribe"}});
  const std::optional<json> first = second.nextevent(1s);
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["event"], "arrived");
}

}  // namespace
}  // namespace zebd::testing

namespace zebd::testing {
namespace {

using namespace std::chrono_literals;

TEST_F(Served, TakesTheSocketSystemdPassesAndLeavesItThere) {
  // Between fork and exec the child is a copy of the test program, so each failure there leaves
  // through _exit(), without running the tests' own cleanup.
  server = fork();
  if (server == 0) {
    // What systemd does for a socket unit: the listening socket as descriptor 3.
    sockaddr_un unix{};
    unix.sun_family = AF_UNIX;
    socket.copy(unix.sun_path, sizeof unix.sun_path - 1);
    // Made without SOCK_CLOEXEC, as the descriptor must survive exec. This counts when it is
    // already number 3, where dup2() does nothing.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&unix), sizeof unix) != 0 || listen(fd, 8) != 0) _exit(126);
    dup2(fd, 3);
    setenv("LISTEN_FDS", "1", 1);
    // Has to be the id of the process that takes the socket. It is set after the fork, and exec
    // keeps the id.
    setenv("LISTEN_PID", std::to_string(getpid()).c_str(), 1);
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    dup2(out, STDERR_FILENO);
    // No --socket is given, so the path in the log line checked below has to come from the
    // descriptor itself.
    execl(ZEBD_BINARY, ZEBD_BINARY, "--foreground", "--bus", ("sim:" + bus).c_str(), nullptr);
    _exit(127);
  }
  std::optional<Client> client;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!client && std::chrono::steady_clock::now() < deadline) {
    try {
      // Repeated until the server answers or 10 s have passed; the client that succeeds is kept
      // for the request below.
      client.emplace(Client::connect(socket, 1s));
    } catch (const ClientError&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ASSERT_TRUE(client) << logtext();
  EXPECT_EQ(client->call({{"op", "survey"}, {"port", 1}})["ports"][0]["roms"].size(), 4u);
  EXPECT_EQ(stop(), 0);
  EXPECT_TRUE(std::filesystem::exists(socket));  // systemd's, not ours to remove
  EXPECT_NE(logtext().find("serving sim:" + bus + " on " + socket), std::string::npos) << logtext();
}

}  // namespace
}  // namespace zebd::testing

namespace zebd::testing {
namespace {

TEST_F(Served, ZebGivesOnAServedBusWhatItGivesOnTheBusItself) {
  // Copied before the server starts, so both runs begin with the same contents.
  const std::string direct = "sim:" + copyofbus();
  start();
  const std::string served = "zebd:" + socket;
  // Page 5 is written before it is read, on each bus. Commands that fail are included, since their
  // messages must agree too.
  const std::vector<std::string> commands = {
      "list", "write 0C 5 'parts list'", "read 0C 5", "read 04 3 --json", "list --json",
      "read 0C 300", "read 77 1", "clock 0C",
  };
  for (const std::string& command : commands) {
    const Run there = program(std::string(ZEB_BINARY) + " " + command, direct);
    const Run here = program(std::string(ZEB_BINARY) + " " + command, served);
    EXPECT_EQ(here.status, there.status) << command << ": " << here.err;
    EXPECT_EQ(here.out, there.out) << command;
    EXPECT_EQ(here.err, there.err) << command;
  }
  // The password goes in on standard input, so it does not stand on the command line.
  const Run subkey = program(std::string(ZEB_BINARY) + " subkey 02 1 write --id door 'secret data'", served, "sesame\n");
  EXPECT_EQ(subkey.status, 0) << subkey.err;
  const Run read = program(std::string(ZEB_BINARY) + " subkey 02 1 read --json", served, "sesame\n");
  EXPECT_NE(read.out.find("\"id\":\"646F6F7200000000\""), std::string::npos) << read.out << read.err;
  EXPECT_EQ(logtext().find("sesame"), std::string::npos);
}

TEST_F(Served, ProgramsSayWhenNoServerAnswersOrATraceIsAsked) {
  // No server has been started yet, so there is nothing at the socket path.
  const Run none = program(ZEB_BINARY " list", "zebd:" + socket);
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.err, "zeb list: no zebd server listens on " + socket + "\n");
  const Run busprobe = program(BUSPROBE_BINARY, "zebd:" + socket);
  EXPECT_EQ(busprobe.status, 2);
  EXPECT_EQ(busprobe.err, "busprobe: no zebd server listens on " + socket + "\n");
  EXPECT_EQ(busprobe.out, "");
  start();
  // The server runs now, so the refusal is due to the trace alone.
  const Run traced = program("ZEB_TRACE=" + (folder / "t").string() + " " BUSPROBE_BINARY, "zebd:" + socket);
  EXPECT_EQ(traced.status, 2);
  EXPECT_EQ(traced.err, "busprobe: ZEB_TRACE cannot trace a bus served by zebd: set it for the server\n");
}

}  // namespace
}  // namespace zebd::testing

namespace zebd::testing {
namespace {

// A select is one port call: the server's master makes its slots, as the library would.
TEST_F(Served, APortSelectReplaysTheRomOnTheLeasedPort) {
  start();
  Client client = connect();
  // The port calls below are made under this lease; a minute is far longer than they take.
  client.call({{"op", "lease"}, {"port", 1}, {"ms", 60000}});
  client.call({{"op", "port"}, {"port", 1}, {"call", "open"}});
  auto select = [&](const std::string& rom, bool strict) {
    return client.call({{"op", "port"}, {"port", 1}, {"call", "select"}, {"rom", rom}, {"strict", strict}});
  };
  // This ROM is on the bus, so the strict select goes through to its last bit.
  const json found = select("043C1A00000000A5", true);
  EXPECT_EQ(found["status"], "ok");
  EXPECT_EQ(found["walked"], true);
  // The last bit differs: some button answers every bit, but none has this one.
  const json strict = select("043C1A0000000025", true);
  // A5h is 10100101 and 25h is 00100101: they differ in the top bit, which is sent last. Strict
  // wants this very button, while without it the same ROM is reported as walked.
  EXPECT_EQ(strict["status"], "notselected");
  EXPECT_EQ(strict["walked"], false);
  EXPECT_EQ(select("043C1A0000000025", false)["walked"], true);
  const json none = select("0C010000000000FF", true);
  EXPECT_EQ(none["status"], "notselected");
  try {
    // One byte instead of eight is refused as an argument, not reported as a button that was not
    // found.
    client.call({{"op", "port"}, {"port", 1}, {"call", "select"}, {"rom", "04"}, {"strict", true}});
    ADD_FAILURE() << "a short ROM was taken";
  } catch (const ClientError& error) {
    EXPECT_EQ(error.error(), "badargument");
  }
}

TEST_F(Served, ARawSequenceSelectsSendsAndReadsInOneRequest) {
  start();
  Client client = connect();
  client.call({{"op", "write"}, {"rom", memoryrom}, {"page", 7}, {"data", filled(0x5A)}});
  // Read memory from page 7 (address 00E0h) and on, as the memory button's command set has it.
  auto sequence = [&](const std::string& rom, int port, const std::string& send, int read) {
    return client.call({{"op", "sequence"}, {"port", port}, {"rom", rom}, {"send", send}, {"read", read}});
  };
  // Page 7 starts at 7 x 32 = 224, or 00E0h, and the address goes low byte first: E0 00. The 33rd
  // byte is the first of page 8, still 00, which shows that reading runs on past the page.
  const json read = sequence(memoryrom, 1, "F0 E0 00", 33);
  EXPECT_EQ(read["port"], 1);
  EXPECT_EQ(read["data"], filled(0x5A) + "00");
  // Sending and reading nothing is allowed: the button is only selected.
  EXPECT_EQ(sequence(memoryrom, 1, "", 0)["data"], "");
  EXPECT_NE(logtext().find("sequence of " + memoryrom + " on port 1: done"), std::string::npos) << logtext();
  EXPECT_EQ(logtext().find("E000"), std::string::npos) << "sent bytes are data, not for the log";

  struct Refused {
    json request;
    std::string error;
  };
  // Each case spoils one thing in a request that is otherwise well formed. The last leaves out the
  // port: a sequence needs it, while a read can find the button without one.
  const Refused refused[] = {
      {{{"op", "sequence"}, {"port", 1}, {"rom", "0C 01 00 00 00 00 00 FF"}, {"send", "F0"}, {"read", 1}}, "notfound"},
      {{{"op", "sequence"}, {"port", 2}, {"rom", memoryrom}, {"send", "F0"}, {"read", 1}}, "noadapter"},
      {{{"op", "sequence"}, {"port", 1}, {"rom", memoryrom}, {"send", "F0 G0"}, {"read", 1}}, "badargument"},
      {{{"op", "sequence"}, {"port", 1}, {"rom", memoryrom}, {"send", ""}, {"read", 1025}}, "badargument"},
      {{{"op", "sequence"}, {"rom", memoryrom}, {"send", ""}, {"read", 1}}, "badargument"},
  };
  for (const Refused& each : refused) {
    try {
      client.call(each.request);
      ADD_FAILURE() << "taken: " << each.request.dump();
    } catch (const ClientError& error) {
      // The one client makes all these requests, so each refusal must also leave the connection
      // usable.
      EXPECT_EQ(error.error(), each.error) << each.request.dump() << ": " << error.what();
    }
  }
}

}  // namespace
}  // namespace zebd::testing
