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

// Noise that strikes one byte of a content command on its way to the buttons: in the
// byte `at` places after the command byte `command`, the slots of the bits in `mask` flip.
// It takes the bus's listener, so it cannot share a bus with a BusRecorder.
class Glitch {
 public:
  Glitch(Bus& bus, std::uint8_t command, int at, std::uint8_t mask);
  // Bytes struck so far.
  int struck() const { return struck_; }
  // The content command of every selection, in order.
  const std::vector<std::uint8_t>& commands() const { return commands_; }

 private:
  Bus& bus_;
  std::uint8_t command_;
  int at_;
  std::uint8_t mask_;
  int struck_ = 0;
  std::vector<std::uint8_t> commands_;
  // Since the last reset: time slots seen, and the bytes they carried.
  std::int64_t slots_ = 0;
  std::uint8_t romcommand_ = 0, contentcommand_ = 0, shift_ = 0;
};

// The calendar second tests start at: Thu Dec 31 2026 00:00:00 UTC.
inline constexpr std::int64_t teststart = 1798675200;
// A calendar that stands still at `at`.
DeviceContext fixedcalendar(std::int64_t at = teststart);

// Bus documents. Lists are built one by one: a braced single element would not make a JSON list.
nlohmann::json listof(const std::vector<nlohmann::json>& items);
// Port `number` with an adapter and these devices.
nlohmann::json portwith(int number, const std::vector<nlohmann::json>& devices);
// A bus of these port entries.
nlohmann::json busofports(const std::vector<nlohmann::json>& ports);
// The usual test bus: these devices behind an adapter on port 1.
nlohmann::json busof(const std::vector<nlohmann::json>& devices);

struct TestBus {
  // `document` as in a bus file; the machine is bound with buslink::startrun.
  explicit TestBus(const nlohmann::json& document, std::int64_t calendar = teststart);
  Device& device(int port, std::size_t index);

  std::int64_t calendar;
  Machine machine;
};

}  // namespace sim::testing
