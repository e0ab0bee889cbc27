// SPDX-License-Identifier: MIT
// The server under load: many clients at once, clients and the server killed mid-request.
#include <atomic>
#include <mutex>
#include <random>

#include "serverfixture.h"

namespace zebd::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

json writepage(int page, unsigned byte) {
  return {{"op", "write"}, {"rom", memoryrom}, {"port", 1}, {"page", page}, {"data", filled(byte)}};
}
json readpage(int page) { return {{"op", "read"}, {"rom", memoryrom}, {"port", 1}, {"page", page}}; }

TEST_F(Served, FiftyClientsAtOnceLoseNothing) {
  start();
  constexpr int clients = 50;
  std::vector<unsigned> acknowledged(clients, 0);
  std::atomic<int> requests = 0, events = 0, failures = 0;
  std::mutex failed;
  std::vector<std::string> faults;
  // Three seconds of load; a client that has not had its turn by then (a slow, loaded or
  // sanitized build) still gets it, within a bound that only a stuck server reaches.
  const auto until = std::chrono::steady_clock::now() + 3s;
  const auto bound = until + 60s;
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i)
    threads.emplace_back([&, i] {
      try {
        Client client = connect();
        if (i % 5 == 0) {  // a watcher
          client.call({{"op", "subscribe"}});
          int seen = 0;
          for (auto now = std::chrono::steady_clock::now(); now < until || (seen < 4 && now < bound);
               now = std::chrono::steady_clock::now())
            if (client.nextevent(50ms)) ++seen;
          events += seen;
          return;
        }
        // Each writer has a page of its own, so what it reads back must be what it wrote last.
        for (unsigned value = 1; value == 1 || std::chrono::steady_clock::now() < until; ++value) {
          client.call(writepage(i, value));
          acknowledged[i] = value;
          ++requests;
          const std::string read = client.call(readpage(i))["data"];
          ++requests;
          if (read != filled(value)) {
            std::lock_guard lock(failed);
            faults.push_back("page " + std::to_string(i) + " read " + read);
          }
          if (value % 4 == 0) {
            client.call({{"op", "survey"}});
            ++requests;
          }
        }
      } catch (const std::exception& error) {
        ++failures;
        std::lock_guard lock(failed);
        faults.push_back(error.what());
      }
    });
  for (std::thread& thread : threads) thread.join();
  const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - (until - 3s)).count();
  EXPECT_EQ(failures, 0);
  EXPECT_TRUE(faults.empty()) << faults.front();
  EXPECT_GE(events, clients / 5 * 4);  // every watcher saw at least the four buttons
  ASSERT_EQ(stop(), 0);
  const json document = busfile();
  for (int i = 0; i < clients; ++i)
    if (i % 5 != 0) {
      EXPECT_GT(acknowledged[i], 0u);
      EXPECT_EQ(filepage(document, memoryrom, i), filled(acknowledged[i])) << "page " << i;
    }
  std::cout << "[ figures  ] " << requests << " requests in " << took << " s from " << clients << " clients\n";
}

TEST_F(Served, ClientsKilledMidRequestAndMidLeaseLeaveTheBusFreeAndNoPageTorn) {
  start();
  std::mt19937 random(20);
  for (int round = 0; round < 12; ++round) {
    const int kind = round % 3;  // plain writes, writes under a lease, slots on an open leased port
    const pid_t child = fork();
    if (child == 0) {
      try {
        Client client = connect();
        if (kind > 0) client.call({{"op", "lease"}, {"port", 1}, {"ms", 60000}});
        if (kind == 2) {
          client.call({{"op", "port"}, {"port", 1}, {"call", "open"}});
          for (;;) client.call({{"op", "port"}, {"port", 1}, {"call", "byte"}, {"value", 0xFF}});
        }
        for (unsigned value = 0;; ++value) client.call(writepage(9, value));
      } catch (...) {
      }
      _exit(1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 60));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    const auto killed = std::chrono::steady_clock::now();
    Client client = connect();
    const std::string page = client.call(readpage(9))["data"];
    // Free at once: not after the lease's minute.
    EXPECT_LT(std::chrono::steady_clock::now() - killed, 2s) << "round " << round;
    EXPECT_EQ(page, filled(std::stoul(page.substr(0, 2), nullptr, 16))) << "a torn page: " << page;
  }
  ASSERT_EQ(stop(), 0);
  const std::string stored = filepage(busfile(), memoryrom, 9);
  EXPECT_EQ(stored, filled(std::stoul(stored.substr(0, 2), nullptr, 16)));
}

TEST_F(Served, ServerKilledUnderLoadGivesClearErrorsAndAnIntactBusFile) {
  start();
  constexpr int clients = 8;
  std::vector<unsigned> acknowledged(clients, 0), sent(clients, 0);
  std::vector<std::string> errors(clients);
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i)
    threads.emplace_back([&, i] {
      try {
        Client client = connect();
        client.settimeout(5s);
        for (unsigned value = 1;; ++value) {
          sent[i] = value;
          client.call(writepage(20 + i, value));
          acknowledged[i] = value;
        }
      } catch (const ClientError& error) {
        errors[i] = error.error() + ": " + error.what();
      }
    });
  std::this_thread::sleep_for(500ms);
  stop(SIGKILL);
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < clients; ++i) EXPECT_TRUE(errors[i].starts_with("unavailable: zebd on ")) << errors[i];

  const json document = busfile();  // parses: never torn
  for (int i = 0; i < clients; ++i) {
    const std::string page = filepage(document, memoryrom, 20 + i);
    // The write in flight may have reached the file without its reply reaching the client.
    EXPECT_TRUE(page == filled(acknowledged[i]) || page == filled(sent[i])) << page;
  }
  start();
  Client client = connect();
  for (int i = 0; i < clients; ++i) {
    const std::string page = client.call(readpage(20 + i))["data"];
    EXPECT_TRUE(page == filled(acknowledged[i]) || page == filled(sent[i])) << page;
  }
}

}  // namespace
}  // namespace zebd::testing

namespace zebd::testing {
namespace {

// The programs drive a served bus slot by slot; what they print and leave must not change.
TEST_F(Served, ProgramsPrintOnAServedBusWhatTheyPrintOnTheBusItself) {
  const std::string direct = "sim:" + copyofbus();
  start();
  const std::string served = "zebd:" + socket;
  struct Case {
    std::string program;
    std::string input;
  };
  const Case cases[] = {{BUSPROBE_BINARY, ""}, {VAULTSET_BINARY, "door sesame secret\n"}};
  for (const Case& test : cases) {
    const Run there = program(test.program, direct, test.input);
    const Run here = program(test.program, served, test.input);
    EXPECT_EQ(here.status, there.status) << test.program << ": " << here.err;
    EXPECT_EQ(here.out, there.out) << test.program;
    EXPECT_EQ(here.err, there.err) << test.program;
  }
  ASSERT_EQ(stop(), 0);
  const json there = json::parse(std::ifstream(direct.substr(4)));
  for (int page : {0, 100, 255}) EXPECT_EQ(filepage(busfile(), memoryrom, page), filepage(there, memoryrom, page));
}

}  // namespace
}  // namespace zebd::testing
