// SPDX-License-Identifier: MIT
// A zebkit bus on a bus file of the test's own, with a fixed calendar, and the
// simulated machine behind it within reach for faults.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sim/busfile.h"
#include "sim/filebus.h"
#include "sim/testing/testbus.h"
#include "zebkit/zebkit.h"

namespace zebkittest {

inline constexpr std::int64_t calendarstart = sim::testing::teststart;

// The demo bus's buttons on port 1, and their places in its list of devices.
inline const zebkit::Rom clockrom = zebkit::Rom::parse("04 3C 1A 00 00 00 00");
inline const zebkit::Rom subkeyrom = zebkit::Rom::parse("02 11 22 33 44 55 66");
inline const zebkit::Rom memoryrom = zebkit::Rom::parse("0C 01 00 00 00 00 00");
inline const zebkit::Rom plainrom = zebkit::Rom::parse("01 A0 B1 C2 D3 E4 F5");
inline constexpr std::size_t clockindex = 0, subkeyindex = 1, memoryindex = 2;

// A page holding `text`, the rest 00h.
inline zebkit::Page pageof(const std::string& text) {
  zebkit::Page page{};
  std::copy(text.begin(), text.end(), page.begin());
  return page;
}

inline std::string scratchfile(const std::string& name) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const auto folder = std::filesystem::temp_directory_path() /
                      ("zebkit-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  return (folder / name).string();
}

struct TestBus {
  explicit TestBus(const nlohmann::json& document, const std::string& name = "bus.json") : path(scratchfile(name)) {
    std::ofstream(path) << document.dump(2);
    reopen();
  }
  // Closes the bus (saving it) and opens the file again.
  void reopen() {
    bus.reset();
    auto file = sim::FileBus::open(path, sim::DeviceContext{[this] { return calendar; }});
    machine = file.get();
    bus.emplace(std::move(file));
  }
  sim::Device& device(int port, std::size_t index) { return *machine->port(port)->bus.devices().at(index); }
  // Makes a device leave the bus `after` slots from now.
  void leave(int port, std::size_t index, std::int64_t after) {
    sim::Bus& bus = machine->port(port)->bus;
    bus.setleaving(device(port, index), bus.slotcount() + after, -1);
  }
  std::int64_t slots(int port) { return machine->port(port)->bus.slotcount(); }
  nlohmann::json saved() const { return nlohmann::json::parse(std::ifstream(path)); }

  std::string path;
  std::int64_t calendar = calendarstart;
  sim::FileBus* machine = nullptr;
  std::optional<zebkit::Bus> bus;
};

template <typename Call>
zebkit::ErrorKind kindof(Call&& call) {
  try {
    call();
  } catch (const zebkit::Error& error) {
    return error.kind();
  }
  ADD_FAILURE() << "no error";
  return zebkit::ErrorKind::badargument;
}

template <typename Call>
std::string messageof(Call&& call) {
  try {
    call();
  } catch (const zebkit::Error& error) {
    return error.what();
  }
  return "no error";
}

}  // namespace zebkittest
