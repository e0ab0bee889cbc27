// SPDX-License-Identifier: MIT
// Hundreds of buttons plugged in and pulled out one at a time while the bus is watched, on
// the bus itself and through the server: each visit is told once, and only once it ended.
#include <map>
#include <mutex>

#include "serverfixture.h"
#include "vocabulary/json.h"
#include "vocabulary/rom.h"
#include "zebkit/zebkit.h"

namespace zebd::testing {
namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

constexpr int buttons = 200;
// Between two edits: far less than a survey of a port that holds them all.
constexpr auto pace = 5ms;

// Button i's serial, spread over bus order so that each departure falls somewhere in a search.
std::string serialof(int i) {
  std::uint32_t x = static_cast<std::uint32_t>(i) * 2654435761u + 12345u;
  char text[32];
  std::snprintf(text, sizeof text, "%02X %02X %02X %02X %02X %02X", x & 0xFF, (x >> 8) & 0xFF, (x >> 16) & 0xFF,
                (x >> 24) & 0xFF, i & 0xFF, (i >> 8) & 0xFF);
  return text;
}

std::string romof(int i) { return vocabulary::romtext(*vocabulary::parserom("01 " + serialof(i))); }

// What the watch told of each button, and when the test made it come and go.
struct Visits {
  std::mutex lock;
  std::map<std::string, std::vector<std::pair<std::string, steady::time_point>>> told;
  std::map<std::string, steady::time_point> added, removed;
  std::size_t leavings = 0;

  void take(const std::string& event, const std::string& rom) {
    const std::lock_guard guard(lock);
    told[rom].emplace_back(event, steady::now());
    if (event == "left") ++leavings;
  }
  std::size_t left() {
    const std::lock_guard guard(lock);
    return leavings;
  }
  void mark(std::map<std::string, steady::time_point>& when, const std::string& rom) {
    const std::lock_guard guard(lock);
    when[rom] = steady::now();
  }

  // Every visit lasted far longer than two surveys: one arrival after it began, one leaving
  // after it ended, nothing else.
  void check() {
    const std::lock_guard guard(lock);
    int wrong = 0;
    for (int i = 0; i < buttons; ++i) {
      const std::string rom = romof(i);
      const auto& events = told[rom];
      std::string seen;
      for (const auto& [event, at] : events) seen += event + " ";
      const bool right = events.size() == 2 && events[0].first == "arrived" && events[1].first == "left" &&
                         events[0].second >= added[rom] && events[1].second >= removed[rom];
      if (!right && ++wrong <= 5) ADD_FAILURE() << rom << ": " << seen << "(each once, the leaving after its removal)";
    }
    EXPECT_EQ(wrong, 0) << "buttons told wrong, of " << buttons;
    EXPECT_EQ(told.size(), static_cast<std::size_t>(buttons)) << "events of buttons never added";
  }
};

nlohmann::json emptybus() {
  nlohmann::json document = sim::demobus(1798675200);
  document["ports"][0]["devices"] = nlohmann::json::array();
  return document;
}

// Adds every button one at a time, then removes them one at a time, with `edit` making
// each change; then waits for the last leaving.
void churn(Visits& visits, const std::function<void(int, bool)>& edit) {
  for (int i = 0; i < buttons; ++i) {
    visits.mark(visits.added, romof(i));
    edit(i, true);
    std::this_thread::sleep_for(pace);
  }
  for (int i = 0; i < buttons; ++i) {
    visits.mark(visits.removed, romof(i));
    edit(i, false);
    std::this_thread::sleep_for(pace);
  }
  const auto deadline = steady::now() + 60s;
  while (visits.left() < static_cast<std::size_t>(buttons) && steady::now() < deadline)
    std::this_thread::sleep_for(10ms);
  // What might still come late, wrongly.
  std::this_thread::sleep_for(500ms);
}

// On the bus itself with no debounce, and with one on a wire that flips a bit now and then:
// a search that noise cuts short did not reach its end any more than one a departure cut.
class Churn : public Served, public ::testing::WithParamInterface<double> {};

TEST_P(Churn, OnTheBusTellsEachVisitOnceAndOnlyAfterItEnded) {
  nlohmann::json document = emptybus();
  if (GetParam() > 0) document["ports"][0]["faults"] = {{"noise", {{"probability", GetParam()}, {"seed", 7}}}};
  std::ofstream(bus) << document.dump(2);
  zebkit::Bus served = zebkit::Bus::open("sim:" + bus);
  zebkit::WatchOptions options;
  options.port = 1;
  options.interval = 10ms;
  // No debounce on the clean wire: a single survey that missed a button that stayed shows.
  options.misses = GetParam() > 0 ? 2 : 1;
  zebkit::Watcher watcher(served, options);
  Visits visits;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done)
      if (auto event = watcher.wait(50ms)) visits.take(std::string(zebkit::eventname(event->kind)), event->rom.text());
  });
  churn(visits, [&](int i, bool on) {
    served.editsimulated([&](const std::string& text) {
      nlohmann::json document = nlohmann::json::parse(text);
      nlohmann::json& devices = document["ports"][0]["devices"];
      if (on) {
        devices.push_back({{"rom", romof(i)}});
      } else {
        for (auto at = devices.begin(); at != devices.end(); ++at)
          if ((*at)["rom"] == romof(i)) {
            devices.erase(at);
            break;
          }
      }
      return document.dump(2);
    });
  });
  done = true;
  reader.join();
  visits.check();
}

INSTANTIATE_TEST_SUITE_P(Wire, Churn, ::testing::Values(0.0, 0.00002),
                         [](const auto& info) { return info.param > 0 ? std::string("noisy") : std::string("clean"); });

TEST_F(Served, ChurnThroughTheServerTellsEachVisitOnceAndOnlyAfterItEnded) {
  std::ofstream(bus) << emptybus().dump(2);
  start();
  Client subscriber = connect();
  subscriber.call({{"op", "subscribe"}});
  Visits visits;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done)
      if (auto event = subscriber.nextevent(50ms)) {
        const auto fields = vocabulary::parseevent(*event);
        ASSERT_TRUE(fields) << event->dump();
        visits.take(fields->event, vocabulary::romtext(fields->rom));
      }
  });
  Client editor = connect();
  churn(visits, [&](int i, bool on) {
    const std::vector<std::string> args =
        on ? std::vector<std::string>{"add", "1", "01", serialof(i)} : std::vector<std::string>{"remove", romof(i)};
    const nlohmann::json reply = editor.call({{"op", "zebsim"}, {"args", args}});
    ASSERT_EQ(reply["status"], 0) << reply.dump();
  });
  done = true;
  reader.join();
  visits.check();
}

}  // namespace
}  // namespace zebd::testing
