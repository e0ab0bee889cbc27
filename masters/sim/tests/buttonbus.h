// SPDX-License-Identifier: MIT
// Tests of the button models: one port, the library bound to it, commands as bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "zebkit/buslink.h"
#include "sim/busfile.h"
#include "sim/machine.h"
#include "sim/testing/testbus.h"

namespace buttontest {

inline constexpr int r = 0xFF;  // a byte the master reads

// Counts the saves the bus file would get: one per completed content write.
class SavingMachine : public sim::Machine {
 public:
  int saves = 0;

 protected:
  void changed() override { ++saves; }
};

class ButtonBus : public ::testing::Test {
 protected:
  void open(const std::vector<nlohmann::json>& devices) {
    machine = std::make_unique<SavingMachine>();
    sim::loadmachine(*machine, sim::testing::busof(devices), sim::testing::fixedcalendar());
    buslink::startrun(*machine);
    buslink::portselect(1);
    buslink::keyopen();
  }
  // Selects the first button found, then sends `bytes` (FFh reads); what came back.
  std::vector<std::uint8_t> exchange(const std::vector<int>& bytes) {
    EXPECT_EQ(buslink::searchfirst(), 1);
    EXPECT_EQ(buslink::selectdevice(), 1);
    std::vector<std::uint8_t> back;
    for (const int byte : bytes) back.push_back(buslink::xferbyte(static_cast<std::uint8_t>(byte)));
    return back;
  }
  sim::Device& button(std::size_t index = 0) { return *machine->port(1)->bus.devices().at(index); }
  int saves() const { return machine->saves; }
  std::unique_ptr<SavingMachine> machine;
};

inline std::vector<int> reads(int count) { return std::vector<int>(static_cast<std::size_t>(count), r); }

inline std::vector<int> join(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

inline std::vector<std::uint8_t> tail(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t count) {
  return {bytes.begin() + static_cast<std::ptrdiff_t>(from),
          bytes.begin() + static_cast<std::ptrdiff_t>(from + count)};
}

}  // namespace buttontest
