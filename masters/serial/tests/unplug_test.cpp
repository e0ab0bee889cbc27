// SPDX-License-Identifier: MIT
// An adapter pulled out while a watcher uses it, and plugged in again: said once, found
// again by the path it was named by, and no button reported gone for the time away.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "serial/serialport.h"
#include "serialtesting/ptymodel.h"
#include "sim/testing/testbus.h"
#include "zebkit/zebkit.h"

namespace {

using namespace std::chrono_literals;
using serialtesting::PtyModel;

// The demo bus behind a pty of its own: an adapter with the bus on it.
struct Adapter {
  Adapter() : bus(sim::demobus(sim::testing::teststart)), model(bus.machine.port(1)->bus) { model.start(); }
  sim::testing::TestBus bus;
  PtyModel model;
};

// Waits up to `limit` for `done`.
template <typename Done>
bool within(std::chrono::milliseconds limit, Done done) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(SerialUnplug, AWatcherSaysItOnceAndFindsTheAdapterAgainByItsPath) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("serial-unplug-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  // As udev keeps /dev/serial/by-id/...: a link to whichever tty the adapter got.
  const fs::path byid = folder / "usb-ZEB_adapter-if00-port0";
  auto adapter = std::make_unique<Adapter>();
  fs::create_symlink(adapter->model.path(), byid);

  std::mutex lock;
  std::vector<std::string> lines;
  std::vector<std::unique_ptr<buslink::Port>> ports;
  ports.push_back(serial::SerialPort::opendevice(
      byid.string(),
      [&](const std::string& line) {
        const std::lock_guard guard(lock);
        lines.push_back(line);
      },
      {50ms}));
  zebkit::Bus bus(std::move(ports));
  zebkit::WatchOptions options;
  options.port = 1;
  options.interval = 10ms;
  options.misses = 1;
  zebkit::Watcher watcher(bus, options);
  const auto said = [&](const std::string& what) {
    const std::lock_guard guard(lock);
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(what) != l.npos; });
  };

  int arrived = 0;
  ASSERT_TRUE(within(10s, [&] {
    while (const auto event = watcher.next()) arrived += event->kind == zebkit::Event::Kind::arrived;
    return arrived == 4;
  }));

  // Pulled out: its tty goes, the link points nowhere.
  adapter.reset();
  fs::remove(byid);
  ASSERT_TRUE(within(10s, [&] { return said(" is gone") > 0; }));
  const std::uint64_t passes = watcher.passes();
  ASSERT_TRUE(within(10s, [&] { return watcher.passes() > passes + 5; }));
  EXPECT_FALSE(watcher.next().has_value()) << "an event while the adapter was away";
  EXPECT_EQ(said(" is gone"), 1);

  // Back, on another tty: the watcher goes on, the same four buttons there, none new.
  adapter = std::make_unique<Adapter>();
  fs::create_symlink(adapter->model.path(), byid);
  ASSERT_TRUE(within(10s, [&] { return said(" is back") > 0; }));
  const std::uint64_t back = watcher.passes();
  ASSERT_TRUE(within(10s, [&] { return watcher.passes() > back + 3; }));
  EXPECT_FALSE(watcher.next().has_value()) << "an event after the adapter came back";

  // And it sees the bus again: a button taken off is reported gone.
  adapter->model.stop();
  adapter->bus.machine.port(1)->bus.release();
  adapter->model.start();
  std::optional<zebkit::Event> left;
  ASSERT_TRUE(within(10s, [&] { return (left = watcher.next()).has_value(); }));
  EXPECT_EQ(left->kind, zebkit::Event::Kind::left);
  watcher.stop();
  fs::remove_all(folder);
}

}  // namespace
