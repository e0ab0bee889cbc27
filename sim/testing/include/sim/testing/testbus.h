// SPDX-License-Identifier: MIT
// Test support: a simulated machine built from a bus document, bound to the
// library, with what crossed the bus recorded as transactions.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/busfile.h"
#include "sim/machine.h"

namespace sim::testing {

// One reset-to-reset stretch of bus traffic, decoded as bytes: the ROM command,
// then (after the 64 ROM bits of a search or match) every further byte as the bus carried it.
struct Transaction {
  std::uint8_t romcommand = 0;
  std::vector<std::uint8_t> bytes;
  bool presence = false;
};

class BusRecorder {
 public:
  explicit BusRecorder(Bus& bus);
  // Transactions with at least one slot after their reset, oldest first.
  std::vector<Transaction> transactions() const;
  void clear() { slots_.clear(); }
  std::size_t slotcount() const { return slots_.size(); }

 private:
  std::vector<Bus::Slot> slots_;
};

struct TestBus {
  // `document` as in a bus file; the machine is bound with buslink::startrun.
  explicit TestBus(const nlohmann::json& document, std::int64_t calendar = 1798675200);
  Device& device(int port, std::size_t index);

  std::int64_t calendar;
  Machine machine;
};

}  // namespace sim::testing
