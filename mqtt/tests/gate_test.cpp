// SPDX-License-Identifier: MIT
// The bridge's own check of requests, apart from the subscription that keeps them away.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include <gtest/gtest.h>

#include "bridge.h"
#include "client.h"
#include "sim/busfile.h"

namespace {

using namespace std::chrono;

TEST(Bridge, TakesARequestThatReachesItOnlyWhenRequestsAreOn) {
  const auto path = std::filesystem::temp_directory_path() / ("zeb-mqtt-gate-" + std::to_string(getpid()) + ".json");
  const zebkit::Rom memory = zebkit::Rom::parse("0C 01 00 00 00 00 00");
  const std::string request =
      R"({"id": 1, "op": "writepage", "rom": "0C 01 00 00 00 00 00 32", "page": 3, "data": ")" + std::string(64, 'A') + "\"}";
  for (const bool allowed : {false, true}) {
    SCOPED_TRACE(allowed ? "--commands" : "requests off");
    std::ofstream(path) << sim::demobus(1798675200).dump(2);
    zebkit::Bus bus = zebkit::Bus::open("sim:" + path.string());
    mqtt::Settings settings;
    settings.broker.host = "127.0.0.1";
    settings.node = "door1";
    settings.commands = allowed;
    // Never started: it makes no connection, and what the bridge publishes waits.
    mqtt::Client client(settings, "zeb-mqtt-door1", "zebkit/door1/availability", "offline");
    mqtt::Bridge bridge(settings, client, bus);
    const sys_seconds now = floor<seconds>(system_clock::now());
    bridge.onevent(now, 1, memory, true);
    bridge.oninbound({mqtt::Inbound::message, bridge.topics().commands(), request}, now);
    zebkit::Session session = bus.session(1);
    const zebkit::Page page = zebkit::MemoryButton(session, memory).readpage(3);
    EXPECT_EQ(page[0] == 0xAA, allowed);
  }
  std::filesystem::remove(path);
}

}  // namespace

namespace {

// What the broker sent reaches the log escaped: a terminal's controls and characters that
// reorder the line (U+202E) show as escapes, in the client's name and in the error alike.
TEST(Bridge, LogsWhatTheBrokerSentEscaped) {
  const auto path = std::filesystem::temp_directory_path() / ("zeb-mqtt-log-" + std::to_string(getpid()) + ".json");
  std::ofstream(path) << sim::demobus(1798675200).dump(2);
  zebkit::Bus bus = zebkit::Bus::open("sim:" + path.string());
  mqtt::Settings settings;
  settings.broker.host = "127.0.0.1";
  settings.node = "door1";
  settings.commands = true;
  mqtt::Client client(settings, "zeb-mqtt-door1", "zebkit/door1/availability", "offline");
  mqtt::Bridge bridge(settings, client, bus);
  const std::string request = R"({"id": 1, "client": "a\u202Eb\u001B[2J", "op": "setclock", "rom": "04\u202E"})";
  std::ostringstream log;
  std::streambuf* kept = std::cerr.rdbuf(log.rdbuf());
  bridge.oninbound({mqtt::Inbound::message, bridge.topics().commands(), request},
                   floor<seconds>(system_clock::now()));
  std::cerr.rdbuf(kept);
  for (const char* raw : {"\u202E", "\x1B"}) EXPECT_EQ(log.str().find(raw), std::string::npos) << log.str();
  EXPECT_NE(log.str().find("request from client a\\u{202E}b\\x1B[2J failed: ROM '04\\u{202E}'"), std::string::npos)
      << log.str();
  std::filesystem::remove(path);
}

}  // namespace
