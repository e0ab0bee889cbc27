// SPDX-License-Identifier: MIT
// Handles and sessions past their end, and backends that throw where a destructor runs.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <stdexcept>

#include "testbus.h"

namespace {

using zebkit::ErrorKind;
using zebkit::Rom;
using namespace zebkittest;

TEST(Handles, UsedAfterTheirSessionEndedThrowEnded) {
  TestBus demo(sim::demobus(zebkittest::calendarstart));
  std::optional<zebkit::ClockButton> clock;
  std::optional<zebkit::MemoryButton> memory;
  {
    zebkit::Session session = demo.bus->session(1);
    clock.emplace(session, clockrom);
    memory.emplace(session, memoryrom);
    EXPECT_NO_THROW(clock->readpage(0));
  }
  EXPECT_EQ(kindof([&] { clock->readpage(0); }), ErrorKind::ended);
  EXPECT_EQ(kindof([&] { memory->writepage(1, zebkit::Page{}); }), ErrorKind::ended);
  const std::string message = zebkittest::messageof([&] { clock->registers(); });
  EXPECT_NE(message.find("session has ended"), std::string::npos) << message;

  // A session that a move-assignment replaced has ended too; one that moved lives on.
  zebkit::Session session = demo.bus->session(1);
  zebkit::SubkeyButton subkey(session, subkeyrom);
  zebkit::Session moved = std::move(session);
  EXPECT_NO_THROW(subkey.readscratchpad()) << "the session moved, it did not end";
  EXPECT_EQ(kindof([&] { zebkit::ClockButton(session, clockrom); }), ErrorKind::ended);
  moved = demo.bus->session(2);
  EXPECT_EQ(kindof([&] { subkey.readscratchpad(); }), ErrorKind::ended);
  EXPECT_EQ(kindof([&] { moved = demo.bus->session(2); }), ErrorKind::badargument) << "port 2 is still open";
}

// A backend of one's own that fails when told to: every access throws.
class Failing final : public buslink::Platform {
 public:
  explicit Failing(std::unique_ptr<buslink::Platform> inner) : inner_(std::move(inner)) {}
  std::uint8_t in(std::uint16_t address) override {
    check();
    return inner_->in(address);
  }
  void out(std::uint16_t address, std::uint8_t value) override {
    check();
    inner_->out(address, value);
  }
  bool interruptsenabled() override { return inner_->interruptsenabled(); }
  void maskinterrupts() override { inner_->maskinterrupts(); }
  void unmaskinterrupts() override { inner_->unmaskinterrupts(); }
  void spin(std::uint64_t iterations) override { inner_->spin(iterations); }
  // Fails from the `after`-th register access on.
  void failafter(long after) { left_ = after; }

 private:
  void check() {
    if (left_ >= 0 && left_-- == 0) {
      left_ = 0;
      throw std::runtime_error("the backend is gone");
    }
  }
  std::unique_ptr<buslink::Platform> inner_;
  long left_ = -1;
};

// A forked child shares the opener's bus file and lock but not its saves: were its writes
// taken, the opener's next save would overwrite them. It is refused everything, and leaves
// the bus file as the opener has it.
TEST(Bus, AForkedProcessIsRefusedEveryCallAndSavesNothing) {
  TestBus demo(sim::demobus(zebkittest::calendarstart));
  std::optional<zebkit::Watcher> watching(std::in_place, *demo.bus);
  const auto text = [&] { return demo.saved().dump(); };
  const std::string before = text();
  const pid_t child = fork();
  if (child == 0) {
    int refused = 0;
    const std::function<void()> calls[] = {
        [&] { (void)demo.bus->session(1); },
        [&] { (void)demo.bus->survey(); },
        [&] { (void)demo.bus->locate(clockrom); },
        [&] { zebkit::Watcher another(*demo.bus); },
        [&] { (void)watching->wait(std::chrono::milliseconds(10)); },
        [&] { demo.bus->editsimulated([](const std::string& text) { return text; }); },
        [&] { (void)demo.bus->close(); },
    };
    for (const auto& call : calls) {
      const std::string message = messageof(call);
      if (message.find("is a fork of it: a bus serves only the process that opened it") != std::string::npos) ++refused;
    }
    watching.reset();
    demo.bus.reset();
    _exit(refused == static_cast<int>(std::size(calls)) ? 0 : 10 + refused);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "calls refused in the fork: " << WEXITSTATUS(status) - 10;
  EXPECT_EQ(text(), before);
  watching.reset();
  {
    zebkit::Session session = demo.bus->session(1);
    zebkit::ClockButton(session, clockrom).writepage(4, pageof("the opener's"));
  }
  EXPECT_TRUE(demo.bus->close().none());
  demo.reopen();
  zebkit::Session session = demo.bus->session(1);
  EXPECT_EQ(zebkit::ClockButton(session, clockrom).readpage(4), pageof("the opener's"));
}

// Its end leaves the backend alone too: a session or traced bus ended there would add its
// last slots and totals to the opener's trace.
TEST(Bus, AForkedProcessEndsNoBackendOfTheOpeners) {
  const std::string path = scratchfile("bus.json"), trace = scratchfile("trace.txt");
  std::ofstream(path) << sim::demobus(zebkittest::calendarstart).dump();
  std::optional<zebkit::Bus> bus(zebkit::Bus::open("sim:" + path, {}, trace));
  std::optional<zebkit::Session> session(bus->session(1));
  // Left at overdrive, which an end of the session undoes on the bus.
  (void)zebkit::MemoryButton(*session, memoryrom).readpage(0);
  const auto text = [&] {
    std::ifstream in(trace);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string before = text();
  const pid_t child = fork();
  if (child == 0) {
    session.reset();
    bus.reset();
    _exit(0);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(text(), before);
  session.reset();
  bus.reset();
  EXPECT_NE(text().find("totals:"), std::string::npos);
}

TEST(Backends, OneThatThrowsNeverEndsTheProgramFromADestructor) {
  const std::string path = zebkittest::scratchfile("bus.json");
  std::ofstream(path) << sim::demobus(zebkittest::calendarstart).dump();
  auto failing = std::make_unique<Failing>(sim::FileBus::open(path, sim::testing::fixedcalendar()));
  Failing& backend = *failing;
  zebkit::Bus bus(std::move(failing));

  // The session's close fails while another exception passes: that one arrives.
  try {
    zebkit::Session session = bus.session(1);
    backend.failafter(0);
    throw std::logic_error("the caller's own");
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "the caller's own");
  }
  // The close fails with nothing passing: the session still ends.
  backend.failafter(-1);
  {
    zebkit::Session session = bus.session(1);
    backend.failafter(0);
  }
  // Failing in the middle of operations, at overdrive and at normal speed: the backend's
  // exception arrives, whatever the destructors on the way meet.
  for (long after : {0L, 10L, 100L, 1000L, 5000L}) {
    backend.failafter(-1);
    zebkit::Session session = bus.session(1);
    zebkit::MemoryButton memory(session, memoryrom);
    zebkit::ClockButton clock(session, clockrom);
    backend.failafter(after);
    EXPECT_THROW(memory.writepage(3, zebkit::Page{}), std::runtime_error) << after;
    backend.failafter(after);
    EXPECT_THROW(clock.writepage(3, zebkit::Page{}), std::runtime_error) << after;
  }
  backend.failafter(-1);
  EXPECT_EQ(bus.session(1).survey().size(), 4u) << "the bus goes on once the backend does";
}

}  // namespace
