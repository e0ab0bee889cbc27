// SPDX-License-Identifier: MIT
// The API on a served bus: whole operations, the same answers as the bus file used
// directly, writes acknowledged only once saved, and clients that outlive the server.
#include <poll.h>

#include <atomic>
#include <thread>

#include "serverfixture.h"
#include "sim/busdisk.h"
#include "zebd/protocol.h"

namespace zebd::testing {
namespace {

// A send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a closed peer into an
// error instead of a SIGPIPE that would end the test program. The error is not reported here: the
// caller notices it at its next read.
void sendall(int fd, const std::string& text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t count = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (count <= 0) return;
    sent += static_cast<std::size_t>(count);
  }
}

// Reads byte by byte so that nothing after the newline is taken from the socket; pass() relies on
// this when it relays the rest itself. The newline is dropped, and a closed connection gives what
// came before it, so "" can mean an empty line or the end.
std::string readline(int fd) {
  std::string line;
  char c = 0;
  while (::recv(fd, &c, 1, 0) == 1 && c != '\n') line += c;
  return line;
}

// Between a client and the server: counts the requests (lines) clients send, and with
// `cutat`, ends both sides at that request instead of passing it on, as a server killed
// in the middle of the operation leaves its client.
class Counter {
 public:
  // With `oldgreeting`, the greeting reaches the client without its "ops", as from a server
  // of before the whole operations.
  Counter(const std::string& path, const std::string& server, std::uint64_t cutat = 0, bool oldgreeting = false)
      : path_(path), server_(server), cutat_(cutat), oldgreeting_(oldgreeting) {
    listening_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un unix = address(path);
    ::unlink(path.c_str());
    // The socket listens before the constructor returns, so a program started right after it can
    // connect even if the thread has not reached accept() yet.
    if (::bind(listening_, reinterpret_cast<const sockaddr*>(&unix), sizeof unix) != 0 || ::listen(listening_, 8) != 0)
      throw std::runtime_error("cannot listen on " + path);
    // Started last: a constructor that throws above leaves no running thread behind.
    thread_ = std::thread([this] { serve(); });
  }
  ~Counter() {
    // Set before the shutdown, so that pass() loops end too: they look at it at least every 100 ms
    // while idle.
    stopping_ = true;
    ::shutdown(listening_, SHUT_RDWR);
    // The accepting thread is joined first, because it is the one that adds to connections_; only
    // then can the list be walked without it changing.
    thread_.join();
    for (std::thread& connection : connections_) connection.join();
    ::close(listening_);
    ::unlink(path_.c_str());
  }
  // Counts over all connections since the start or the last reset(), not per connection.
  std::uint64_t requests() const { return requests_; }
  bool cut() const { return cut_; }
  void reset() { requests_ = 0; }

  static sockaddr_un address(const std::string& path) {
    // Zeroed, because copy() adds no terminator: the bytes after the path supply it.
    sockaddr_un unix{};
    unix.sun_family = AF_UNIX;
    path.copy(unix.sun_path, sizeof unix.sun_path - 1);
    return unix;
  }

 private:
  void serve() {
    while (!stopping_) {
      const int client = ::accept(listening_, nullptr, nullptr);
      // The destructor's shutdown() makes the waiting accept() fail, which ends the thread.
      if (client < 0) return;
      connections_.emplace_back([this, client] { pass(client); });
    }
  }

  // Takes over the client's descriptor and opens one to the server for it. Both are closed at the
  // end, so either side leaving, a cut or the destructor ends the connection for both.
  void pass(int client) {
    const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un unix = address(server_);
    if (::connect(server, reinterpret_cast<const sockaddr*>(&unix), sizeof unix) == 0) {
      pollfd both[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      char chunk[65536];
      // The greeting is the server's first line, so it has to be altered before the relaying
      // starts. Without "ops" the client has no sign that the server knows the whole operations.
      if (oldgreeting_) {
        nlohmann::json greeting = nlohmann::json::parse(readline(server));
        greeting.erase("ops");
        sendall(client, greeting.dump() + "\n");
      }
      // cut_ belongs to the whole counter, so a cut on one connection ends the others as well.
      for (bool open = true; open && !stopping_ && !cut_;) {
        // The timeout only serves to look at stopping_ and cut_ again when neither side sends.
        if (::poll(both, 2, 100) <= 0) continue;
        for (int side = 0; side < 2 && open; ++side) {
          // A hangup is read as well: read() first gives what is still waiting, then 0, which ends
          // the loop.
          if ((both[side].revents & (POLLIN | POLLHUP)) == 0) continue;
          const ssize_t count = ::read(both[side].fd, chunk, sizeof chunk);
          if (count <= 0) {
            open = false;
            break;
          }
          if (side == 0) {
            // A request is counted when its newline passes, so one that arrives in two chunks
            // counts once.
            const auto lines = static_cast<std::uint64_t>(std::count(chunk, chunk + count, '\n'));
            // With cutat_ 3 and two requests passed on, the next line makes 2 + 1 >= 3: the chunk
            // is dropped, and the server never sees that request. With 0 nothing is cut.
            if (cutat_ != 0 && requests_ + lines >= cutat_) {
              cut_ = true;
              break;
            }
            // Counted before it is passed on, so a client that has its reply is already in the
            // count.
            requests_ += lines;
          }
          // Index 1 - side is the other end: what comes from the client goes to the server and the
          // reverse.
          sendall(both[1 - side].fd, std::string(chunk, static_cast<std::size_t>(count)));
        }
      }
    }
    ::close(client);
    ::close(server);
  }

  std::string path_, server_;
  std::uint64_t cutat_;
  bool oldgreeting_;
  int listening_ = -1;
  // The three atomics are shared between the test's thread and the connection threads.
  std::atomic<bool> stopping_{false};
  std::atomic<bool> cut_{false};
  std::atomic<std::uint64_t> requests_{0};
  std::thread thread_;
  std::vector<std::thread> connections_;
};

// zeb watch on the served bus, its output and standard error in files of their own.
struct Watching {
  pid_t pid = 0;
  std::string out, err;
  // Returns the exit status, or -1 if a signal ended the program.
  int wait() {
    int status = 0;
    waitpid(pid, &status, 0);
    // Cleared so that the destructor does not signal a process id that has been reaped and may
    // belong to another process by then.
    pid = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // A failed ASSERT returns from the test early; the watcher is killed and reaped even so.
  ~Watching() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

// Adds to the common fixture a server whose saves fail and a watcher running beside the test.
class ServedBus : public Served {
 protected:
  // zebd with saves that cannot grow a file past 1 KiB: the bus file's temporary cannot be
  // written, so every save fails while the button takes the write.
  void startwithsmallfiles() {
    // Going past the file size limit raises SIGXFSZ, which would end the server. Ignored signals
    // stay ignored through exec, so the write fails with an error instead. The exec also keeps the
    // shell's process id, so `server` is zebd itself.
    const std::string command = "trap '' XFSZ; ulimit -f 1; exec '" ZEBD_BINARY "' --foreground --socket '" + socket +
                                "' --bus 'sim:" + bus + "'";
    server = spawn({"/bin/sh", "-c", command}, log);
    for (int tries = 0; tries < 2000; ++tries) {
      try {
        // The connection is dropped at once; it only shows that the server answers.
        Client::connect(socket, std::chrono::seconds(5));
        return;
      } catch (const ClientError&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    FAIL() << "zebd did not listen: " << logtext();
  }

  Watching watchserved(const std::vector<std::string>& extra = {}) {
    Watching watching{0, (folder / "watch.out").string(), (folder / "watch.err").string()};
    // Both exec and env replace the process rather than starting another, so the id kept in `pid`
    // is that of zeb and a kill reaches it.
    std::string command = "exec env ZEB_BUS='zebd:" + socket + "' '" ZEB_BINARY "' watch";
    // The extra words are not quoted, so the shell would split or expand them.
    for (const std::string& word : extra) command += " " + word;
    command += " >'" + watching.out + "' 2>'" + watching.err + "'";
    watching.pid = spawn({"/bin/sh", "-c", command}, (folder / "watch.sh").string());
    return watching;
  }
};

// Each command runs twice, through the counter and on the copy. The write is made on both, so the
// reads after it still have equal buses to compare.
TEST_F(ServedBus, CommandsAnswerAsOnTheBusFileAndInFewRequests) {
  start();
  const std::string direct = copyofbus();
  Counter counter((folder / "counted.sock").string(), socket);
  // The same command on the served bus and on a copy of its file: the same output and status.
  struct Case {
    std::string command;
    std::string input;
    std::uint64_t mostrequests;
    bool sameoutput = true;  // a clock's reading may fall in another second
  };
  // The order matters for page 7, which is written before it is read. Commands that cannot succeed
  // are there too, such as page 400 of a button whose last page is 255: their error text and
  // status must agree as well.
  const Case cases[] = {
      {"list", "", 3},
      {"list --json", "", 3},
      {"read 0C 3", "", 6},
      {"read 0C01000000000032 255", "", 3},
      {"dump 0C --hex", "", 20},
      {"dump 04 --hex", "", 20},
      {"clock 04 --json", "", 8, false},
      {"subkey 02 1 read --json", "secret\n", 8},
      {"read 0C 0 --port 2", "", 3},
      {"read 77 0", "", 6},
      {"write 0C 7 'a page of its own'", "", 8},
      {"read 0C 7", "", 6},
      {"read 0C 400", "", 6},
  };
  for (const Case& test : cases) {
    // The count runs on across connections, so without this each command would be charged with the
    // requests of those before it.
    counter.reset();
    const Run served = program(ZEB_BINARY " " + test.command, "zebd:" + (folder / "counted.sock").string(), test.input);
    const std::uint64_t requests = counter.requests();
    const Run file = program(ZEB_BINARY " " + test.command, "sim:" + direct, test.input);
    EXPECT_EQ(served.status, file.status) << test.command << ": " << served.err;
    if (test.sameoutput) {
      EXPECT_EQ(served.out, file.out) << test.command;
    }
    EXPECT_EQ(served.err, file.err) << test.command;
    EXPECT_LE(requests, test.mostrequests) << test.command;
  }
  // The write went to the served bus file, saved before its reply.
  EXPECT_EQ(filepage(busfile(), memoryrom, 7).substr(0, 8), "61207061");
}

TEST_F(ServedBus, AServerWithoutTheOperationsIsDrivenByItsPorts) {
  start();
  const std::string direct = copyofbus();
  const std::string path = (folder / "old.sock").string();
  // Cuts nothing; only the greeting is changed, while the server behind it is the same.
  const Counter old(path, socket, 0, true);
  // The count is not reset between these commands, so the bound of 200 below is for the four
  // together.
  for (const std::string command : {"list", "read 0C 3", "write 0C 7 hello", "clock 04"}) {
    const Run served = program(ZEB_BINARY " " + command, "zebd:" + path);
    const Run file = program(ZEB_BINARY " " + command, "sim:" + direct);
    EXPECT_EQ(served.status, file.status) << command << ": " << served.err;
    // Two clock readings may fall in different seconds, so only the status is compared.
    if (command != "clock 04") {
      EXPECT_EQ(served.out, file.out) << command;
    }
  }
  // Slot by slot: far more requests than the whole operations take.
  EXPECT_GT(old.requests(), 200u);
}

TEST_F(ServedBus, ALoadIsRangeWritesThatTheFileHolds) {
  start();
  // 8192 bytes are 256 pages of 32, the whole memory. The letter z is 7Ah, so page 3, bytes 96 to
  // 127 of the image, must start with 7A.
  std::ofstream(folder / "image") << std::string(8192, 'z');
  const Run run = program(ZEB_BINARY " load 0C '" + (folder / "image").string() + "'", "zebd:" + socket);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(filepage(busfile(), memoryrom, 3).substr(0, 8), "7A7A7A7A");
}

TEST_F(ServedBus, AWriteWhoseSaveFailedIsNotAcknowledged) {
  nlohmann::json padded = busfile();
  padded["note"] = std::string(2000, 'x');  // kept as it is, and too long to save
  // Written before the server starts, as a running server has the bus file in use.
  std::ofstream(bus) << padded.dump(2);
  // If the file fitted the limit, the save would succeed and the test would show nothing.
  ASSERT_GT(std::filesystem::file_size(bus), 1024u) << "the bus file must not fit the limit";
  startwithsmallfiles();
  // Taken once the server is up, so that any later difference comes from the writes.
  const nlohmann::json before = busfile();
  const Run run = program(ZEB_BINARY " --json write 0C 5 hello", "zebd:" + socket);
  EXPECT_EQ(run.status, 3) << run.err;
  // With --json the error goes to standard error as an object, and standard output stays empty, so
  // a script reading it sees no success.
  EXPECT_EQ(run.out, "");
  const nlohmann::json error = nlohmann::json::parse(run.err);
  EXPECT_EQ(error["kind"], "savefailed");
  const std::string message = error["message"];
  EXPECT_NE(message.find("the button holds the data, but the bus file does not"), std::string::npos) << message;
  EXPECT_NE(message.find("the next save"), std::string::npos) << message;
  EXPECT_EQ(busfile(), before);

  // The protocol's own reply is an error too, for every write op.
  Client client = connect();
  // The limit still holds, so each of these saves fails in turn. A request that is taken adds a
  // failure, and the loop goes on to the next.
  for (const nlohmann::json& request : {
           nlohmann::json{{"op", "write"}, {"rom", memoryrom}, {"page", 6}, {"data", filled(0x11)}},
           nlohmann::json{{"op", "writerange"}, {"rom", memoryrom}, {"offset", 10}, {"data", "AABB"}},
           nlohmann::json{{"op", "setclock"}, {"rom", clockrom}, {"time", 1800000000}},
       }) {
    try {
      client.call(request);
      ADD_FAILURE() << request.dump() << " acknowledged";
    } catch (const ClientError& failure) {
      EXPECT_EQ(failure.error(), "savefailed") << request.dump();
    }
  }
}

TEST_F(ServedBus, ALockFileRemovedUnderTheServerStopsItsSaves) {
  start();
  // Removed while the server runs. From here it can no longer rely on the lock to keep other
  // programs off the bus file.
  std::filesystem::remove(sim::lockpath(bus));
  const nlohmann::json before = busfile();
  const Run run = program(ZEB_BINARY " write 0C 5 hello", "zebd:" + socket);
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_NE(run.err.find("was removed or replaced"), std::string::npos) << run.err;
  // Unlike a save that failed for lack of room, this one has no later save to promise, so the
  // message must not speak of one.
  EXPECT_EQ(run.err.find("the next save"), std::string::npos) << "no later save takes it along: " << run.err;
  // Another program may have the bus file now: it is left alone.
  EXPECT_EQ(busfile(), before);
}

// Ends the connection at each request a command makes, so every point at which the server can
// vanish gives the same status and message.
TEST_F(ServedBus, AServerThatWentAwayIsToldAsSuchInEveryOperation) {
  start();
  std::ofstream(folder / "image") << std::string(8192, 'z');
  const std::string path = (folder / "cut.sock").string();
  const std::string commands[] = {
      "list",
      "read 0C 3",
      "read 0C01000000000032 3",
      "dump 0C",
      "write 0C01000000000032 1 hello",
      "load 0C '" + (folder / "image").string() + "'",
      "clock 04",
      "clock 04 set 2027-01-01T00:00:00Z",
      "subkey 02 0 read",
  };
  for (const std::string& command : commands) {
    // The server gone at each of the command's requests in turn, until it makes none.
    std::uint64_t cutat = 1;
    // A command of three requests is cut at 1, 2 and 3 and completes at 4, where cut() stays false
    // and the loop ends. The limit of 40 stops a command that never completes.
    for (; cutat < 40; ++cutat) {
      // A new counter for each round starts with cut_ false and no requests; the old one has
      // removed its socket file by then.
      const Counter cutter(path, socket, cutat);
      const Run run = program(std::string(ZEB_BINARY " ") + command, "zebd:" + path, "password\n");
      if (!cutter.cut()) break;
      EXPECT_EQ(run.status, 2) << command << " cut at request " << cutat << ": " << run.err;
      // The message names the socket the client used, which is the counter's, not the server's
      // own.
      EXPECT_NE(run.err.find("zebd on " + path + " went away"), std::string::npos)
          << command << " cut at request " << cutat << ": " << run.err;
    }
    // Still 1 means the first round was not cut, and then the checks in the loop never ran.
    EXPECT_GT(cutat, 1u) << command << " made no request";
  }
}

// A file that is missing or empty gives "", so it can be asked for before the child has created
// it.
std::string textof(const std::string& path) {
  std::ostringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

// Waits up to 15 s for `part` in the file at `path`.
bool appears(const std::string& path, const std::string& part) {
  for (int tries = 0; tries < 1500; ++tries) {
    if (textof(path).find(part) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST_F(ServedBus, AWatchOutlivesARestartAndTellsOnlyWhatChanged) {
  start();
  Watching watching = watchserved();
  ASSERT_TRUE(appears(watching.out, "01 A0 B1 C2 D3 E4 F5 25")) << textof(watching.err);
  // The server must be gone before the edit, because it keeps the bus file in use while it runs.
  EXPECT_EQ(stop(SIGTERM), 0);
  ASSERT_TRUE(appears(watching.err, "zeb watch: zebd on " + socket + " went away")) << textof(watching.err);
  // While the server is away the family-01h button is taken off the bus file.
  const Run edit = program(ZEBSIM_BINARY " --bus '" + bus + "' remove 01A0B1C2D3E4F525", "sim:" + bus);
  // The rest depends on the button being gone, so a failed edit ends the test here.
  ASSERT_EQ(edit.status, 0) << edit.err;
  start();
  ASSERT_TRUE(appears(watching.err, "zeb watch: zebd on " + socket + " is back")) << textof(watching.err);
  ASSERT_TRUE(appears(watching.out, "left     01 A0 B1 C2 D3 E4 F5 25")) << textof(watching.out);
  // Time for wrong lines to appear: a watcher that announced everything again would do so soon
  // after coming back.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::string out = textof(watching.out);
  // Four arrivals at the start and the one leaving: no leaving of those that stayed, no
  // arrival again.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 5) << out;
  EXPECT_EQ(out.find("left     04"), std::string::npos) << out;
}

TEST_F(ServedBus, AWatchGivesUpOnAServerAwayTooLong) {
  start();
  Watching watching = watchserved({"--give-up", "1.5"});
  ASSERT_TRUE(appears(watching.out, "arrived")) << textof(watching.err);
  // Taken before the kill, so the measured time covers the whole absence.
  const auto gone = std::chrono::steady_clock::now();
  stop(SIGKILL);
  EXPECT_EQ(watching.wait(), 1);
  const auto after = std::chrono::steady_clock::now() - gone;
  // A little less than the 1.5 s asked for, as the two processes do not start counting at the same
  // moment.
  EXPECT_GE(after, std::chrono::milliseconds(1400));
  EXPECT_LT(after, std::chrono::seconds(10));
  const std::string err = textof(watching.err);
  EXPECT_NE(err.find("went away"), std::string::npos) << err;
  EXPECT_NE(err.find("--give-up"), std::string::npos) << err;
  // Losing the server says nothing about the buttons, so none may be reported as having left.
  EXPECT_EQ(textof(watching.out).find("left"), std::string::npos);
}

TEST_F(ServedBus, AnEmptyBusIsRefusedNotTakenForTheDefault) {
  // An option can be given an empty value in two ways, and both must be refused.
  for (const std::string& option : {std::string("--bus="), std::string("--bus ''")}) {
    const Run run = program(std::string(ZEBD_BINARY " --foreground --socket '") + socket + "' " + option, "sim:" + bus);
    EXPECT_EQ(run.status, 2) << option << ": " << run.err;
    EXPECT_NE(run.err.find("--bus is empty"), std::string::npos) << option << ": " << run.err;
    // The refusal comes without a socket file left behind.
    EXPECT_FALSE(std::filesystem::exists(socket)) << option;
  }
}

TEST_F(ServedBus, AClientPastTheLimitIsToldAndLetGo) {
  start({"--max-clients", "2"});
  Client first = connect();
  Client second = connect();
  const int third = raw();
  ASSERT_GE(third, 0);
  // raw() took the one line the server sent: the refusal, not a greeting.
  EXPECT_EQ(readline(third), "") << "the refused client is let go";
  ::close(third);
  EXPECT_NO_THROW(first.call({{"op", "survey"}}));
  EXPECT_THROW(Client::connect(socket), ClientError);
  // One leaves: the next is served.
  { Client gone = std::move(second); }
  // The moved client closed its connection at the end of its block; the server needs a moment to
  // see that and free the place.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_NO_THROW(connect().call({{"op", "survey"}}));
  EXPECT_NE(logtext().find("refused: already serving 2 (--max-clients)"), std::string::npos) << logtext();
}

TEST_F(ServedBus, OutOfDescriptorsTheServerRestsWithOneLine) {
  // The client limit is set far above 40, so that descriptors run out first.
  const std::string command = "ulimit -n 40; exec '" ZEBD_BINARY "' --foreground --max-clients 1000 --socket '" +
                              socket + "' --bus 'sim:" + bus + "'";
  server = spawn({"/bin/sh", "-c", command}, log);
  for (int tries = 0; tries < 2000 && !std::filesystem::exists(socket); ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Adds fields 14 and 15 of the process's stat line, its user and system time in clock ticks.
  // Splitting at spaces works because the program's name has none.
  auto cputicks = [this] {
    std::ifstream stat("/proc/" + std::to_string(server) + "/stat");
    std::string field;
    long ticks = 0;
    for (int i = 1; i <= 15 && stat >> field; ++i)
      if (i == 14 || i == 15) ticks += std::stol(field);
    return ticks;
  };
  std::vector<int> clients;
  for (int i = 0; i < 60; ++i) {
    sockaddr_un unix = Counter::address(socket);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The kernel completes a connection when it is queued, before the server accepts it, so these
    // can succeed with no descriptor left there.
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&unix), sizeof unix), 0);
    clients.push_back(fd);
  }
  const long before = cputicks();
  // The waiting connections keep the listening socket readable. A server that tried again at once
  // would spin through these three seconds.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const long spent = cputicks() - before;
  // Half a second of processor time at most: at 100 ticks a second, fewer than 50 ticks.
  EXPECT_LT(spent, sysconf(_SC_CLK_TCK) / 2) << "ticks of CPU in 3 s";
  const std::string text = logtext();
  std::size_t lines = 0;
  for (std::size_t at = text.find("accepting a client failed"); at != std::string::npos;
       at = text.find("accepting a client failed", at + 1))
    ++lines;
  EXPECT_EQ(lines, 1u) << text.substr(0, 2000);
  // Closing this side lets the server close its own ends and have descriptors again.
  for (const int fd : clients) ::close(fd);
  // With descriptors free again, clients are served after the rest.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_NO_THROW(connect().call({{"op", "survey"}}));
}

// A lease is extended by use, but not without end once somebody waits: the bounds below place its
// end about 10 s after the other client asked, though it was taken for only 2 s.
TEST_F(ServedBus, ALeaseRenewedWhileAnotherWaitsEndsAtTheBound) {
  start();
  Client holder = connect();
  holder.call({{"op", "lease"}, {"port", 1}, {"ms", 2000}});
  holder.call({{"op", "port"}, {"port", 1}, {"call", "open"}});
  std::atomic<bool> answered{false};
  const auto asked = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration waited{};
  // `waited` is a plain variable: it is written before the thread ends and read only after join().
  std::thread other([&] {
    Client waiting = connect();
    waiting.call({{"op", "survey"}, {"port", 1}});
    waited = std::chrono::steady_clock::now() - asked;
    answered = true;
  });
  // Renewed every 100 ms by a call, far more often than its length.
  while (!answered && std::chrono::steady_clock::now() - asked < std::chrono::seconds(20)) {
    try {
      // Throws once the lease has ended. That is expected, and the loop goes on until the other
      // client has recorded its answer.
      holder.call({{"op", "port"}, {"port", 1}, {"call", "reset"}});
    } catch (const ClientError&) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  other.join();
  EXPECT_THROW(holder.call({{"op", "port"}, {"port", 1}, {"call", "reset"}}), ClientError) << "the lease ran out";
  EXPECT_GE(waited, std::chrono::milliseconds(9500));
  EXPECT_LT(waited, std::chrono::milliseconds(12'000));
}

}  // namespace
}  // namespace zebd::testing
