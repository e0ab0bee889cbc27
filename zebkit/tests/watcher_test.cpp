// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "testbus.h"

namespace {

using namespace std::chrono;
using zebkit::Event;
using zebkit::ErrorKind;
using zebkit::Rom;
using namespace zebkittest;

const Rom lateclock = Rom::parse("84 00 00 00 00 00 07");

std::string text(const Event& event) {
  return std::string(zebkit::eventname(event.kind)) + " " + std::to_string(event.port) + " " +
         event.rom.text().substr(0, 2);
}

// The events until `count` came, or ten seconds passed.
std::vector<std::string> take(zebkit::Watcher& watcher, std::size_t count) {
  std::vector<std::string> events;
  const auto deadline = steady_clock::now() + seconds(10);
  while (events.size() < count && steady_clock::now() < deadline)
    if (auto event = watcher.wait(milliseconds(100))) events.push_back(text(*event));
  return events;
}

bool readable(int fd) {
  pollfd in{fd, POLLIN, 0};
  return poll(&in, 1, 0) == 1 && (in.revents & POLLIN) != 0;
}

// The demo bus with a KT5102 that leaves for a while, and a KT6241 on port 3 that comes later.
nlohmann::json comingandgoing() {
  nlohmann::json document = sim::demobus(zebkittest::calendarstart);
  document["ports"][0]["devices"][1]["faults"] = {{"leave_after", 1200}, {"back_after", 4000}};
  document["ports"][2]["adapter"] = true;
  document["ports"][2]["devices"] = {{{"rom", lateclock.text()}, {"faults", {{"leave_after", 0}, {"back_after", 200}}}}};
  return document;
}

TEST(Watcher, ReportsButtonsThatArriveAndLeaveInTheOrderTheyDid) {
  TestBus demo(comingandgoing());
  zebkit::WatchOptions options;
  options.interval = milliseconds(1);
  zebkit::Watcher watcher(*demo.bus, options);
  std::vector<std::string> port1, port3;
  for (const std::string& event : take(watcher, 7)) (event[event.find(' ') + 1] == '1' ? port1 : port3).push_back(event);
  // Each port's bus counts its own slots, so only the order within a port is fixed.
  EXPECT_EQ(port1, (std::vector<std::string>{"arrived 1 04", "arrived 1 0C", "arrived 1 02", "arrived 1 01",
                                             "left 1 02", "arrived 1 02"}));
  EXPECT_EQ(port3, std::vector<std::string>{"arrived 3 84"});
  watcher.stop();
  EXPECT_FALSE(watcher.wait(seconds(10))) << "nothing more after a stop, at once";
  EXPECT_TRUE(watcher.stopped());
}

TEST(Watcher, ADebounceOfTwoSurveysRidesOutAButtonGoneForLessThanOne) {
  // Four buttons that each leave for 250 slots, about one search pass, at different points:
  // each absence makes one survey miss its button at most.
  nlohmann::json document = sim::demobus(zebkittest::calendarstart);
  document["ports"][0]["devices"] = nlohmann::json::array();
  for (int i = 0; i < 4; ++i)
    document["ports"][0]["devices"].push_back(
        {{"rom", "1" + std::to_string(i) + " 00 00 00 00 00 0" + std::to_string(i)},
         {"faults", {{"leave_after", 3000 + 1700 * i}, {"back_after", 250}}}});
  auto events = [&](int misses) {
    TestBus demo(document);
    zebkit::WatchOptions options;
    options.interval = milliseconds(0);
    options.misses = misses;
    zebkit::Watcher watcher(*demo.bus, options);
    const auto deadline = steady_clock::now() + seconds(20);
    while (watcher.passes() < 40 && steady_clock::now() < deadline) std::this_thread::sleep_for(milliseconds(1));
    watcher.stop();
    std::vector<std::string> seen;
    while (auto event = watcher.next()) seen.push_back(text(*event));
    return seen;
  };
  EXPECT_EQ(events(2), (std::vector<std::string>{"arrived 1 10", "arrived 1 12", "arrived 1 11", "arrived 1 13"}));
  const std::vector<std::string> jumpy = events(1);
  EXPECT_NE(std::find(jumpy.begin(), jumpy.end(), "left 1 12"), jumpy.end()) << "with no debounce, a short absence shows";
}

TEST(Watcher, AButtonThatArrivesBehindTheSearchIsFoundBeforeThePause) {
  // It comes during the first pass, in bus order before every button the search has yet
  // to find, so that search passes it by; a long pause would hold it back.
  nlohmann::json document = sim::demobus(zebkittest::calendarstart);
  document["ports"][0]["devices"].push_back(
      {{"rom", "10 77 00 00 00 00 01"}, {"faults", {{"leave_after", 0}, {"back_after", 100}}}});
  TestBus demo(document);
  zebkit::WatchOptions options;
  options.port = 1;
  options.interval = seconds(30);
  zebkit::Watcher watcher(*demo.bus, options);
  EXPECT_EQ(take(watcher, 5), (std::vector<std::string>{"arrived 1 04", "arrived 1 0C", "arrived 1 02",
                                                        "arrived 1 01", "arrived 1 10"}));
  EXPECT_LE(watcher.passes(), 1u) << "the pause had not ended";
}

// Port 1 of `document` watched with the clock reading the search passes made there: `plan`
// puts buttons on and takes them off in the pass it names (they take part from the next
// one). The events until the watcher made `surveys` passes over the port, each with the
// pass in which it was queued. `misses` is the debounce; `atslot` the slot of a pass in
// which the plan's changes are made (9: its first bit).
struct Timed {
  std::string event;
  std::int64_t pass;
};
using Plan = std::map<std::int64_t, std::vector<std::pair<std::size_t, bool>>>;  // pass: (device, on)
std::vector<Timed> watchpasses(const nlohmann::json& document, const Plan& plan, std::uint64_t surveys,
                               int misses = 2, int atslot = 9) {
  TestBus demo(document);
  sim::Bus& wire = demo.machine->port(1)->bus;
  for (const auto& [pass, changes] : plan)
    for (const auto& [index, on] : changes)
      if (on) demo.device(1, index).setattached(false);
  // A pass is a reset and a command byte and more after it.
  std::atomic<std::int64_t> passes{0};
  int sincereset = -1;
  wire.setlistener([&](const sim::Bus::Slot& slot) {
    if (slot.reset) sincereset = 0;
    if (slot.reset || sincereset < 0 || ++sincereset != atslot) return;
    const auto due = plan.find(++passes);
    if (due == plan.end()) return;
    for (const auto& [index, on] : due->second) demo.device(1, index).setattached(on);
  });
  zebkit::WatchOptions options;
  options.port = 1;
  options.interval = milliseconds(0);
  options.misses = misses;
  options.clock = [&] { return std::chrono::system_clock::time_point(seconds(passes.load())); };
  zebkit::Watcher watcher(*demo.bus, options);
  const auto deadline = steady_clock::now() + seconds(20);
  while (watcher.passes() < surveys && steady_clock::now() < deadline) std::this_thread::sleep_for(milliseconds(1));
  watcher.stop();
  std::vector<Timed> seen;
  while (auto event = watcher.next())
    seen.push_back({text(*event), duration_cast<seconds>(event->time.time_since_epoch()).count()});
  return seen;
}

std::vector<std::string> kinds(const std::vector<Timed>& timed) {
  std::vector<std::string> events;
  for (const Timed& t : timed) events.push_back(t.event);
  return events;
}

// Five buttons in bus order 08, 04, 02, 03, 07 (a survey is five passes), and 05 between
// 02 and 03 in bus order, first off the bus.
nlohmann::json fiveandone() {
  nlohmann::json document = sim::demobus(zebkittest::calendarstart);
  document["ports"][0]["devices"] = nlohmann::json::array();
  for (const char* family : {"08", "04", "02", "03", "07", "05"})
    document["ports"][0]["devices"].push_back({{"rom", std::string(family) + " 00 00 00 00 00 01"}});
  return document;
}

TEST(Watcher, AButtonThatArrivesMidSurveyIsReportedWithinOnePassOfTheSearchMeetingIt) {
  // 05 comes in the second survey's pass to 03, behind the search: the pass to 07 meets
  // it at bit 2, where no known button lies, and one directed pass finds it. Searching
  // again from the first button would take four passes more.
  const std::vector<Timed> events = watchpasses(fiveandone(), {{9, {{5, true}}}}, 4);
  ASSERT_EQ(kinds(events), (std::vector<std::string>{"arrived 1 08", "arrived 1 04", "arrived 1 02", "arrived 1 03",
                                                     "arrived 1 07", "arrived 1 05"}));
  EXPECT_EQ(events[4].pass, 5) << "the first survey is one pass a button";
  EXPECT_LE(events[5].pass, 9 + 2) << "the rest of its pass, the pass that met it, and the one that went after it";
}

TEST(Watcher, ASearchADepartureCutsShortMissesOnlyTheButtonsItReached) {
  // 02 leaves in the middle of the second survey's pass to it, where no other button is on
  // its path: the pass finds nobody, and 03 and 07 after it in bus order were not looked
  // at. With no debounce a miss of theirs would show at once as a leaving.
  nlohmann::json five = fiveandone();
  five["ports"][0]["devices"].erase(5);
  for (const int slot : {40, 150}) {
    EXPECT_EQ(kinds(watchpasses(five, {{8, {{2, false}}}}, 8, 1, slot)),
              (std::vector<std::string>{"arrived 1 08", "arrived 1 04", "arrived 1 02", "arrived 1 03", "arrived 1 07",
                                        "left 1 02"}))
        << "02 leaving at slot " << slot << " of its pass";
  }
}

TEST(Watcher, AButtonWhoseCheckByteFailsArrivesOnceASecondSurveyFoundIt) {
  // A ROM that noise could have made up: a button only when found again.
  nlohmann::json document = fiveandone();
  document["ports"][0]["devices"] = {{{"rom", "01 A0 B1 C2 D3 E4 F5 00"}}, {{"rom", "08 00 00 00 00 00 01"}}};
  const std::vector<Timed> events = watchpasses(document, {}, 4);
  ASSERT_EQ(kinds(events), (std::vector<std::string>{"arrived 1 08", "arrived 1 01"}));
  EXPECT_GT(events[1].pass, 2) << "not in the first survey";
}

TEST(Watcher, ANewcomerInAKnownBranchAndALeaverInOneSurvey) {
  struct Case {
    const char* what;
    nlohmann::json document;
    Plan plan;
    std::vector<std::string> expected;
  };
  nlohmann::json demo = sim::demobus(zebkittest::calendarstart);
  demo["ports"][0]["devices"].push_back({{"rom", "10 77 00 00 00 00 01"}});
  const std::vector<std::string> start{"arrived 1 04", "arrived 1 0C", "arrived 1 02", "arrived 1 01"};
  auto then = [&](std::vector<std::string> more) {
    std::vector<std::string> all = start;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  const Case cases[] = {
      // 10 comes in the pass to 02: the passes left go 02's and 01's way, where it leaves
      // them in the branch of 04 and 0C. The next survey finds it.
      {"under a known branch", demo, {{7, {{4, true}}}}, then({"arrived 1 10"})},
      // 05 comes and 07 goes in the pass to 03: 05 at once, 07 after two surveys missed it.
      {"a newcomer and a leaver", fiveandone(), {{9, {{5, true}, {4, false}}}},
       {"arrived 1 08", "arrived 1 04", "arrived 1 02", "arrived 1 03", "arrived 1 07", "arrived 1 05", "left 1 07"}},
  };
  for (const Case& c : cases) EXPECT_EQ(kinds(watchpasses(c.document, c.plan, 6)), c.expected) << c.what;
}

TEST(Watcher, WithOnePortThePauseFallsBetweenTheSearchPassesUntilASessionWaits) {
  TestBus demo(sim::demobus(zebkittest::calendarstart));
  std::mutex guard;
  std::condition_variable sixth;
  std::vector<steady_clock::time_point> passes;  // when each search pass began
  int sincereset = -1;
  demo.machine->port(1)->bus.setlistener([&](const sim::Bus::Slot& slot) {
    if (slot.reset) sincereset = 0;
    if (slot.reset || sincereset < 0 || ++sincereset != 9) return;
    const std::lock_guard lock(guard);
    passes.push_back(steady_clock::now());
    sixth.notify_all();
  });
  zebkit::WatchOptions options;
  options.port = 1;
  options.interval = milliseconds(1200);  // four known buttons: 300 ms after each pass
  zebkit::Watcher watcher(*demo.bus, options);
  EXPECT_EQ(take(watcher, 4).size(), 4u);
  {
    std::unique_lock lock(guard);
    ASSERT_TRUE(sixth.wait_for(lock, seconds(20), [&] { return passes.size() >= 6; }));
    // The first survey has no button known to share the pause out by.
    EXPECT_GE(passes[4] - passes[3], milliseconds(1200));
    EXPECT_GE(passes[5] - passes[4], milliseconds(300));
  }
  // A session asked for in the middle of the second survey: the watcher's search goes on
  // without its pauses and gives the bus up at its end, not two pauses later.
  const auto asked = steady_clock::now();
  {
    zebkit::Session session = demo.bus->session(1);
    EXPECT_LT(steady_clock::now() - asked, milliseconds(450));
    EXPECT_EQ(zebkit::ClockButton(session, clockrom).readpage(0)[0], 'H');
  }
  EXPECT_FALSE(watcher.next()) << "nothing left";
}

TEST(Watcher, OnePortOnlyAndItsOptionsChecked) {
  TestBus demo(comingandgoing());
  zebkit::WatchOptions options;
  options.port = 3;
  options.interval = milliseconds(1);
  {
    zebkit::Watcher watcher(*demo.bus, options);
    EXPECT_EQ(take(watcher, 1), std::vector<std::string>{"arrived 3 84"});
    EXPECT_FALSE(watcher.wait(milliseconds(50))) << "port 1's buttons are not looked at";
  }
  for (auto bad : {std::function<void(zebkit::WatchOptions&)>([](auto& o) { o.port = 4; }),
                   std::function<void(zebkit::WatchOptions&)>([](auto& o) { o.misses = 0; }),
                   std::function<void(zebkit::WatchOptions&)>([](auto& o) { o.interval = milliseconds(-1); })}) {
    zebkit::WatchOptions wrong;
    bad(wrong);
    EXPECT_EQ(kindof([&] { zebkit::Watcher watcher(*demo.bus, wrong); }), ErrorKind::badargument);
  }
}

TEST(Watcher, ItsDescriptorIsReadableWhileAnEventWaitsAndOnceItStopped) {
  TestBus demo(sim::demobus(zebkittest::calendarstart));
  zebkit::WatchOptions options;
  options.interval = milliseconds(1);
  zebkit::Watcher watcher(*demo.bus, options);
  pollfd in{watcher.fd(), POLLIN, 0};
  ASSERT_EQ(poll(&in, 1, 10000), 1) << "the first arrival wakes a poll";
  int events = 0;
  while (watcher.next()) ++events;
  EXPECT_GE(events, 1);
  // The four demo buttons, perhaps not all in the first wake-up; then quiet.
  while (events < 4 && watcher.wait(seconds(10))) ++events;
  EXPECT_EQ(events, 4);
  EXPECT_FALSE(readable(watcher.fd())) << "nothing waits";
  watcher.stop();
  EXPECT_EQ(poll(&in, 1, 10000), 1) << "a stop wakes a poll";
  EXPECT_FALSE(watcher.next());
}

TEST(Watcher, AnotherThreadStopsAWait) {
  TestBus demo(nlohmann::json{{"format", 1}, {"ports", nlohmann::json::array()}});
  zebkit::Watcher watcher(*demo.bus);
  std::thread stopper([&] {
    std::this_thread::sleep_for(milliseconds(100));
    watcher.stop();
  });
  const auto start = steady_clock::now();
  EXPECT_FALSE(watcher.wait(seconds(30)));
  EXPECT_LT(steady_clock::now() - start, seconds(10));
  stopper.join();
}

TEST(Watcher, TakesTurnsWithTheSessionsOfTheBus) {
  TestBus demo(sim::demobus(zebkittest::calendarstart));
  zebkit::WatchOptions options;
  options.interval = milliseconds(0);  // as busy as it can be
  zebkit::Watcher watcher(*demo.bus, options);
  EXPECT_EQ(take(watcher, 4).size(), 4u);
  // At least 20 rounds, and on until the watcher finished a pass between them: a loaded
  // machine may not run its thread during the first few, but sessions that kept it from its
  // turn would keep it from finishing one at all.
  const std::uint64_t before = watcher.passes();
  const auto deadline = steady_clock::now() + seconds(10);
  for (int round = 0; round < 20 || (watcher.passes() == before && steady_clock::now() < deadline); ++round) {
    zebkit::Session session = demo.bus->session(1);
    EXPECT_EQ(zebkit::ClockButton(session, clockrom).readpage(0)[0], 'H');
    // This thread's own second session is still a mistake, not a wait.
    EXPECT_EQ(kindof([&] { demo.bus->session(1); }), ErrorKind::badargument);
  }
  EXPECT_GT(watcher.passes(), before) << "the watcher never had its turn between the sessions";
  EXPECT_FALSE(watcher.next()) << "no button seemed to leave while the sessions took turns";
  EXPECT_EQ(kindof([&] { demo.bus->close(); }), ErrorKind::badargument);
}

}  // namespace
