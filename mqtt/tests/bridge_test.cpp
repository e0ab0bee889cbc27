// SPDX-License-Identifier: MIT
// zeb-mqtt end to end: the program on a simulated bus file, a real mosquitto, and
// subscribers that see what a dashboard would.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "broker.h"

namespace {

using namespace std::chrono_literals;
using mqtttest::Message;

// Checks the bridge from outside, through the messages subscribers record, its log, its exit
// status and the bus file it leaves. The fixture gives a test its own folder and simulated bus,
// and forks the bridge on request. Tests mostly start the broker, then a subscriber, then the
// bridge, because events are not retained and a later subscriber would miss them.
// Subscriber::waitfor searches everything received so far, so a condition can be met by an old
// message; several tests count messages or pause for that reason.
const std::string clockrom = "04 3C 1A 00 00 00 00 A5";
const std::string memoryrom = "0C 01 00 00 00 00 00 32";
// The default prefix followed by the node name that startbridge passes; topics are built on it, so
// the three must agree.
const std::string base = "zebkit/door1";

// Returns the raw status of system(), which is 0 only if the command ran and exited with 0.
int shell(const std::string& command) { return std::system(command.c_str()); }

bool is(const Message& message, const std::string& topic, const std::string& payload) {
  return message.topic == topic && message.payload == payload;
}

// Owns at most one bridge process at a time, in pid_; -1 means none is running.
class Bridge : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep parallel runs apart; the folder is still cleared first, as a
    // process id can come round again.
    folder_ = std::filesystem::temp_directory_path() /
              ("zeb-mqtt-test-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    busfile_ = (folder_ / "bus.json").string();
    ASSERT_EQ(shell(std::string(ZEBSIM_BINARY) + " --bus " + busfile_ + " init >/dev/null"), 0);
  }
  // Runs after a failed ASSERT too, so the bridge is stopped before its folder goes. If the test
  // has already stopped it, stopbridge does nothing.
  void TearDown() override {
    stopbridge();
    std::filesystem::remove_all(folder_);
  }

  // The words go unquoted to the shell and so become separate arguments. A failed ASSERT here
  // leaves only this helper, not the test.
  void fault(const std::string& words) {
    ASSERT_EQ(shell(std::string(ZEBSIM_BINARY) + " --bus " + busfile_ + " fault add " + words + " >/dev/null"), 0);
  }

  // Returns as soon as the process is forked; callers wait for a message to know that the bridge
  // is up. bus_ has to be set before the call, and a running bridge stopped, or its pid is lost.
  void startbridge(int port, std::vector<std::string> extra = {}) {
    std::vector<std::string> words = {ZEB_MQTT_BINARY, "--bus", bus_.empty() ? "sim:" + busfile_ : bus_, "--url",
                                      "mqtt://127.0.0.1:" + std::to_string(port), "--node", "door1"};
    words.insert(words.end(), extra.begin(), extra.end());
    const std::string log = (folder_ / "bridge.log").string();
    pid_ = fork();
    if (pid_ == 0) {
      std::vector<char*> argv;
      for (std::string& word : words) argv.push_back(word.data());
      argv.push_back(nullptr);
      // "w" empties the log, so after a second start bridgelog shows only the newer bridge.
      if (freopen(log.c_str(), "w", stderr) == nullptr) _exit(126);
      execv(argv[0], argv.data());
      // Reached only if execv failed. _exit rather than exit, so that the child does not run the
      // test program's exit handlers or flush its copied buffers.
      _exit(127);
    }
  }
  // Gives the raw wait status, to be read with WEXITSTATUS, or -1 if no bridge was running.
  // Waiting for the process means that its log and bus file are final on return.
  int stopbridge(int signal = SIGTERM) {
    if (pid_ <= 0) return -1;
    kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }
  std::string bridgelog() {
    std::ifstream in(folder_ / "bridge.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::filesystem::path folder_;
  std::string busfile_;
  std::string bus_;  // the bridge's bus form; empty: the bus file itself
  pid_t pid_ = -1;
};

// Topics carry the ROM without spaces: 0C 01 00 00 00 00 00 32 becomes
// zebkit/door1/button/0C01000000000032/presence.
std::string presence(const std::string& rom) {
  std::string id;
  for (const char c : rom)
    if (c != ' ') id += c;
  return base + "/button/" + id + "/presence";
}

TEST_F(Bridge, PublishesArrivalsPresenceClockAndDiscovery) {
  mqtttest::Broker broker(folder_);
  // Subscribed before the bridge starts, so that the first events are not missed.
  mqtttest::Subscriber live(broker.port(), "#");
  startbridge(broker.port());
  ASSERT_TRUE(live.waitfor([](const Message& m) { return is(m, presence(memoryrom), "ON"); })) << bridgelog();
  ASSERT_TRUE(live.waitfor([](const Message& m) { return m.topic == base + "/button/043C1A00000000A5/clock"; }));
  // Events queued before the connection follow the retained states sent on connecting.
  auto events = [&] {
    int n = 0;
    for (const Message& m : live.messages()) n += m.topic == base + "/event";
    return n;
  };
  // Ignores the message it is given and counts the whole history. Calling messages() inside a
  // condition is possible because waitfor holds no lock while it runs one.
  EXPECT_TRUE(live.waitfor([&](const Message&) { return events() >= 4; }));
  // Leaves time for a surplus event to show up, so that the count of four below is exact and not
  // just a minimum.
  std::this_thread::sleep_for(200ms);

  int arrivals = 0;
  for (const Message& m : live.messages()) {
    if (m.topic != base + "/event") continue;
    const nlohmann::json event = nlohmann::json::parse(m.payload);
    EXPECT_EQ(event["event"], "arrived");
    EXPECT_EQ(event["port"], 1);
    EXPECT_FALSE(m.retained) << "events are not retained";
    ++arrivals;
  }
  EXPECT_EQ(arrivals, 4) << "the demo bus has four buttons";

  // A subscriber that comes later still learns the whole state from retained messages.
  mqtttest::Subscriber late(broker.port(), "#");
  ASSERT_TRUE(late.waitfor([](const Message& m) { return is(m, base + "/availability", "online") && m.retained; }));
  ASSERT_TRUE(late.waitfor([](const Message& m) {
    return m.topic == "homeassistant/sensor/door1_043C1A00000000A5/clock/config" && m.retained;
  }));
  bool sawconfig = false, sawclock = false, sawtag = false;
  for (const Message& m : late.messages()) {
    if (m.topic == "homeassistant/binary_sensor/door1_0C01000000000032/presence/config") {
      sawconfig = true;
      EXPECT_EQ(nlohmann::json::parse(m.payload)["state_topic"], presence(memoryrom));
    }
    if (m.topic == base + "/button/043C1A00000000A5/clock") {
      sawclock = true;
      EXPECT_EQ(m.payload.size(), 20u) << m.payload;  // 2026-12-31T00:00:00Z
      EXPECT_EQ(m.payload.back(), 'Z');
    }
    if (m.topic == "homeassistant/tag/door1_reader/config") sawtag = true;
    // A broker sets the retained flag when it sends a stored message to a new subscription, so it
    // takes the late subscriber to show what was kept.
    EXPECT_FALSE(m.topic == base + "/event" && m.retained) << "no event is retained";
  }
  EXPECT_TRUE(sawconfig);
  EXPECT_TRUE(sawclock);
  EXPECT_TRUE(sawtag);
  EXPECT_EQ(WEXITSTATUS(stopbridge()), 0) << bridgelog();
  // Subscribes after the bridge has exited, so it relies on the broker having kept the last
  // availability.
  mqtttest::Subscriber after(broker.port(), base + "/availability");
  EXPECT_TRUE(after.waitfor([](const Message& m) { return m.payload == "offline"; }));
}

TEST_F(Bridge, LeavingAndComingBackAndForgetting) {
  // The memory button leaves after a few surveys and comes back some surveys later; the
  // subkey button leaves for good and is forgotten a second later.
  fault("0C leave 3000 9000");
  // Faults are written to the bus file before the bridge starts and reads it.
  fault("02 leave 5000");
  mqtttest::Broker broker(folder_);
  mqtttest::Subscriber live(broker.port(), "#");
  startbridge(broker.port(), {"--forget-after", "1"});
  // The search text includes the JSON quotes, so that only a whole string "left" matches.
  ASSERT_TRUE(live.waitfor(
      [](const Message& m) { return m.topic == base + "/event" && m.payload.find("\"left\"") != std::string::npos; },
      30s))
      << bridgelog();
  ASSERT_TRUE(live.waitfor([](const Message& m) { return is(m, presence("02 11 22 33 44 55 66 32"), "OFF"); }, 30s));
  ASSERT_TRUE(live.waitfor(
      [](const Message& m) {
        // An empty retained message is how MQTT deletes a retained topic, and how Home Assistant
        // is told to drop a discovered entity.
        return m.topic == "homeassistant/binary_sensor/door1_0211223344556632/presence/config" && m.payload.empty();
      },
      30s))
      << "a button gone longer than --forget-after has its discovery removed";
  // The memory button is back: a second arrival, presence ON after OFF.
  ASSERT_TRUE(live.waitfor(
      [](const Message& m) {
        // The tag from the first arrival already satisfies this, hence the short limit; the counts
        // below prove the return.
        return m.topic == base + "/tag" && m.payload == "0C01000000000032";
      },
      1s));
  // Declared outside the condition so that the failure message can print the last counts.
  int memoryarrivals = 0, memoryleft = 0;
  ASSERT_TRUE(live.waitfor(
      [&](const Message&) {
        // The condition runs once per recorded message and recounts the history every time, so it
        // must start from zero.
        memoryarrivals = memoryleft = 0;
        for (const Message& m : live.messages()) {
          // Events spell the ROM with spaces, unlike topics and tags, so memoryrom is searched for
          // as it stands.
          if (m.topic != base + "/event" || m.payload.find(memoryrom) == std::string::npos) continue;
          (m.payload.find("\"arrived\"") != std::string::npos ? memoryarrivals : memoryleft) += 1;
        }
        return memoryarrivals == 2 && memoryleft == 1;
      },
      30s))
      << memoryarrivals << " arrivals, " << memoryleft << " leavings of the memory button";
}

TEST_F(Bridge, ReannouncesWhenHomeAssistantComesOnline) {
  mqtttest::Broker broker(folder_);
  mqtttest::Subscriber live(broker.port(), "homeassistant/#");
  startbridge(broker.port());
  const std::string config = "homeassistant/binary_sensor/door1_0C01000000000032/presence/config";
  ASSERT_TRUE(live.waitfor([&](const Message& m) { return m.topic == config; })) << bridgelog();
  // Lets the first round of configs finish; a straggler counted after "before" would pass for a
  // repeat.
  std::this_thread::sleep_for(300ms);
  auto count = [&] {
    int n = 0;
    for (const Message& m : live.messages()) n += m.topic == config;
    return n;
  };
  const int before = count();
  // Plays the part of Home Assistant, which by default announces its start with this topic and
  // payload.
  live.publish("homeassistant/status", "online");
  EXPECT_TRUE(live.waitfor([&](const Message&) { return count() > before; })) << "configs sent again";
}

TEST_F(Bridge, LastWillWhenKilled) {
  mqtttest::Broker broker(folder_);
  mqtttest::Subscriber live(broker.port(), base + "/availability");
  startbridge(broker.port());
  // Once "online" has arrived the bridge is connected, and a will is handed to the broker as part
  // of connecting.
  ASSERT_TRUE(live.waitfor([](const Message& m) { return m.payload == "online"; })) << bridgelog();
  // SIGKILL leaves the bridge no chance to publish, so the "offline" that follows has to come from
  // the broker.
  stopbridge(SIGKILL);
  // The broker notices the dropped connection and sends the will.
  EXPECT_TRUE(live.waitfor([](const Message& m) { return m.payload == "offline"; }, 10s));
  // Retained: a dashboard that comes later sees it too.
  mqtttest::Subscriber late(broker.port(), base + "/availability");
  EXPECT_TRUE(late.waitfor([](const Message& m) { return m.payload == "offline" && m.retained; }, 5s));
}

// The lines of `log` that hold `text`.
std::size_t count(const std::string& log, const std::string& text) {
  // Counts lines, not occurrences: a line that holds the text twice adds one.
  std::size_t found = 0;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);)
    if (line.find(text) != std::string::npos) ++found;
  return found;
}

TEST_F(Bridge, EventsWhileTheBrokerIsAwayAreQueuedUpToTheBound) {
  // Started and stopped again at once: this settles the port and the config while leaving nothing
  // listening, so the bridge's connection is refused.
  mqtttest::Broker broker(folder_);
  broker.stop();
  // Four arrivals, each with its tag, happen while nobody listens; three fit the queue.
  startbridge(broker.port(), {"--queue", "3"});
  // Long enough for the library to try again: still the one line.
  std::this_thread::sleep_for(2500ms);
  const std::string where = "the broker at 127.0.0.1:" + std::to_string(broker.port());
  EXPECT_EQ(count(bridgelog(), "zeb-mqtt: cannot connect to " + where + ": connection refused; trying again"), 1u)
      << bridgelog();
  broker.start();
  mqtttest::Subscriber live(broker.port(), "#");
  ASSERT_TRUE(live.waitfor([](const Message& m) { return m.topic == base + "/dropped"; }, 30s)) << bridgelog();
  std::vector<Message> queued;
  std::string dropped;
  for (const Message& m : live.messages()) {
    if ((m.topic == base + "/event" || m.topic == base + "/tag") && !m.retained) queued.push_back(m);
    if (m.topic == base + "/dropped") dropped = m.payload;
  }
  // Four arrivals against a bound of 3 lose one. An arrival and its tag take one place together,
  // so the three that are left make six messages.
  EXPECT_EQ(dropped, "1");
  // Oldest first, each arrival with its tag.
  ASSERT_EQ(queued.size(), 6u);
  // Even places hold events and odd ones tags, which shows that the pairs stay together.
  for (std::size_t i = 0; i < queued.size(); ++i) EXPECT_EQ(queued[i].topic, base + (i % 2 ? "/tag" : "/event"));
  EXPECT_TRUE(live.waitfor([](const Message& m) { return is(m, presence(clockrom), "ON"); }))
      << "state is not queued but sent again on connect";

  // The broker goes away and comes back: the bridge finds it again and says it is online.
  broker.stop();
  broker.start();
  // The broker keeps nothing on disk, so after the restart "online" can only come from a bridge
  // that has connected again. The long limit allows for the pauses between its attempts.
  mqtttest::Subscriber again(broker.port(), base + "/availability");
  EXPECT_TRUE(again.waitfor([](const Message& m) { return m.payload == "online"; }, 90s)) << bridgelog();
  const std::string log = bridgelog();
  // One loss, at the second stop, and two connections, one after each start that followed a stop.
  // The single "cannot connect" is the one from the beginning.
  EXPECT_EQ(count(log, "zeb-mqtt: lost " + where + ": "), 1u) << log;
  EXPECT_EQ(count(log, "zeb-mqtt: connected to " + where), 2u) << log;
  EXPECT_EQ(count(log, "cannot connect"), 1u) << log;
}

TEST_F(Bridge, RequestsOnlyWhenAllowed) {
  mqtttest::Broker broker(folder_);
  mqtttest::Subscriber live(broker.port(), "#");
  // 1893456000 is 2030-01-01T00:00:00Z, the time looked for in the clock topic below. That check
  // stops at the minutes, as the clock may have moved on by some seconds.
  const std::string request = R"({"id": 7, "client": "dashboard", "op": "setclock", "rom": ")" + clockrom +
                              R"(", "time": 1893456000})";
  startbridge(broker.port());
  ASSERT_TRUE(live.waitfor([](const Message& m) { return is(m, presence(clockrom), "ON"); })) << bridgelog();
  live.publish(base + "/command", request);
  // Expecting nothing costs the full second, as waitfor returns early only on a match.
  EXPECT_FALSE(live.waitfor([](const Message& m) { return m.topic == base + "/reply"; }, 1s))
      << "requests are off by default";
  // The form in which mosquitto logs a subscription: client id, QoS, topic. The broker's config
  // turns on this kind of log line.
  const std::string subscription = "zeb-mqtt-door1 1 " + base + "/command";
  EXPECT_EQ(broker.log().find(subscription), std::string::npos) << "nor subscribed to: " << broker.log();
  stopbridge();

  startbridge(broker.port(), {"--commands"});
  ASSERT_TRUE(live.waitfor([](const Message& m) { return is(m, base + "/availability", "online"); })) << bridgelog();
  // The first bridge's "online" is in the history as well and can end the wait above at once. The
  // pause gives the second bridge time to subscribe; a command sent earlier would be lost, as it
  // is not retained.
  std::this_thread::sleep_for(500ms);
  live.publish(base + "/command", request);
  ASSERT_TRUE(live.waitfor([](const Message& m) { return m.topic == base + "/reply"; })) << bridgelog();
  EXPECT_NE(broker.log().find(subscription), std::string::npos) << broker.log();
  EXPECT_TRUE(live.waitfor([](const Message& m) {
    return m.topic == base + "/button/043C1A00000000A5/clock" && m.payload.starts_with("2030-01-01T00:00");
  })) << "the clock as set, read back: " << bridgelog();
  // Page 3 is filled with 64 times A, and the same string is looked for in the bus file at the
  // end.
  live.publish(base + "/command", R"({"id": 8, "op": "writepage", "rom": ")" + memoryrom +
                                      R"(", "page": 3, "data": ")" + std::string(64, 'A') + "\"}");
  live.publish(base + "/command", R"({"id": 9, "op": "readsubkey", "rom": "02 11 22 33 44 55 66 32"})");
  // No id can be read from this, so its reply is recognised by having none.
  live.publish(base + "/command", "not json");
  ASSERT_TRUE(live.waitfor([](const Message& m) { return m.topic == base + "/reply" && m.payload.find("\"id\":9") != std::string::npos; }));
  ASSERT_TRUE(live.waitfor([](const Message& m) {
    return m.topic == base + "/reply" && m.payload.find("\"id\"") == std::string::npos;
  })) << "malformed requests get a reply too";
  for (const Message& m : live.messages()) {
    if (m.topic != base + "/reply") continue;
    const nlohmann::json reply = nlohmann::json::parse(m.payload);
    // Requests 7 and 8 must succeed; 9 and the malformed one must fail. contains() goes first
    // because reading a missing key of a const json object is undefined.
    if (reply.contains("id") && reply["id"] != 9) EXPECT_TRUE(reply["ok"].get<bool>()) << m.payload;
    else EXPECT_FALSE(reply["ok"].get<bool>()) << m.payload;
  }
  EXPECT_NE(bridgelog().find("request from client dashboard: setclock " + clockrom), std::string::npos) << bridgelog();
  // Stopped before the bus file is read, so that the bridge cannot be writing to it at the same
  // time.
  EXPECT_EQ(WEXITSTATUS(stopbridge()), 0);
  std::ifstream in(busfile_);
  const nlohmann::json bus = nlohmann::json::parse(in);
  // Stays false if no device has a ROM starting with 0C, so a missing button fails the test too.
  bool written = false;
  for (const auto& device : bus["ports"][0]["devices"])
    if (device["rom"].get<std::string>().starts_with("0C")) written = device["pages"][3] == std::string(64, 'A');
  EXPECT_TRUE(written) << "page 3 of the memory button holds the requested bytes";
}

// Through the bus server the bus stays shared: zeb lists it while the bridge publishes.
TEST_F(Bridge, PublishesThroughTheBusServerWhileOthersUseTheBus) {
  const std::string socket = (folder_ / "zebd.sock").string();
  // The server is a second child that the fixture does not know of; the test itself ends it and
  // collects its status.
  const pid_t server = fork();
  if (server == 0) {
    if (freopen((folder_ / "zebd.log").c_str(), "w", stderr) == nullptr) _exit(126);
    execl(ZEBD_BINARY, "zebd", "--foreground", "--socket", socket.c_str(), "--bus", ("sim:" + busfile_).c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // Waits up to 5 seconds (500 times 10 ms) for the socket to appear, as the bridge is pointed at
  // it next.
  for (int i = 0; i < 500 && !std::filesystem::exists(socket); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(std::filesystem::exists(socket)) << "zebd did not listen";
  mqtttest::Broker broker(folder_);
  mqtttest::Subscriber live(broker.port(), "#");
  bus_ = "zebd:" + socket;
  startbridge(broker.port());
  EXPECT_TRUE(live.waitfor([](const Message& m) { return is(m, presence(memoryrom), "ON"); }, 30s)) << bridgelog();
  const std::string listed = (folder_ / "list.txt").string();
  // ZEB_BUS is set for this one command only, and sends zeb to the same server the bridge is
  // using.
  EXPECT_EQ(shell("ZEB_BUS=zebd:" + socket + " " ZEB_BINARY " list >" + listed), 0);
  std::ifstream in(listed);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("adapter, 4 buttons"), std::string::npos) << text.str();
  // The bridge goes first, so that it does not see its server disappear during its own shutdown.
  EXPECT_EQ(WEXITSTATUS(stopbridge()), 0) << bridgelog();
  kill(server, SIGTERM);
  int status = 0;
  waitpid(server, &status, 0);
  // WEXITSTATUS means something only after a normal exit, so WIFEXITED has to be asked first.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A restarted server: availability offline while it is away and online again, no button
// reported gone for that time, and the bridge's log says both.
TEST_F(Bridge, OutlivesARestartOfTheBusServer) {
  const std::string socket = (folder_ / "zebd.sock").string();
  auto startserver = [&] {
    const pid_t server = fork();
    if (server == 0) {
      // Appends, unlike the bridge's log, so the output of both servers is kept.
      if (freopen((folder_ / "zebd.log").c_str(), "a", stderr) == nullptr) _exit(126);
      execl(ZEBD_BINARY, "zebd", "--foreground", "--socket", socket.c_str(), "--bus", ("sim:" + busfile_).c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 500 && !std::filesystem::exists(socket); ++i) std::this_thread::sleep_for(10ms);
    return server;
  };
  auto stopserver = [](pid_t server) {
    kill(server, SIGTERM);
    int status = 0;
    // Waits until the old server is gone, so that two never run on the same socket and bus file.
    waitpid(server, &status, 0);
  };
  pid_t server = startserver();
  ASSERT_TRUE(std::filesystem::exists(socket)) << "zebd did not listen";
  mqtttest::Broker broker(folder_);
  mqtttest::Subscriber live(broker.port(), "#");
  bus_ = "zebd:" + socket;
  startbridge(broker.port());
  ASSERT_TRUE(live.waitfor([](const Message& m) { return is(m, presence(memoryrom), "ON"); }, 30s)) << bridgelog();
  stopserver(server);
  EXPECT_TRUE(live.waitfor([](const Message& m) { return is(m, base + "/availability", "offline"); }, 10s))
      << bridgelog();
  server = startserver();
  EXPECT_TRUE(live.waitfor(
      [&](const Message& m) {
        // "online" is also in the history from the first connection; the log line "is back" is
        // what ties this to the restart.
        return is(m, base + "/availability", "online") && bridgelog().find("is back") != std::string::npos;
      },
      30s))
      << bridgelog();
  // Leaves time for a wrongly reported departure to arrive before the history is checked.
  std::this_thread::sleep_for(500ms);
  for (const Message& m : live.messages()) {
    EXPECT_NE(m.payload, "OFF") << m.topic << ": no button left while the server was away";
    if (m.topic == base + "/event") {
      EXPECT_EQ(nlohmann::json::parse(m.payload)["event"], "arrived") << m.payload;
    }
  }
  const std::string log = bridgelog();
  EXPECT_NE(log.find("zeb-mqtt: zebd on " + socket + " went away"), std::string::npos) << log;
  EXPECT_EQ(WEXITSTATUS(stopbridge()), 0) << log;
  stopserver(server);
}

}  // namespace
