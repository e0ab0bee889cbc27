// SPDX-License-Identifier: MIT
// The bridge's own check of requests, apart from the subscription that keeps them away.
#include <unistd.h>

#include <filesystem>
#include <fstream>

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
