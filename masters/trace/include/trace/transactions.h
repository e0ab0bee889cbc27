// SPDX-License-Identifier: MIT
// Bits in, transaction lines out: the ROM command after a reset, the ROM data it carries,
// then the device command and its bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zebkit/buslink/types.h"
#include "trace/commands.h"
#include "trace/totals.h"

namespace trace {

class TransactionDecoder {
 public:
  TransactionDecoder(TraceTotals& totals, std::function<void(const std::string&)> line)
      : totals_(totals), line_(std::move(line)) {}

  // A bus reset was made: a ROM command comes next.
  void start();
  // One slot: what the master wrote, what the bus carried. Bits with no reset before them
  // are taken as bytes of no known command.
  void bit(std::uint8_t written, std::uint8_t read, bool unanswered);
  // Writes what is pending and forgets the transaction.
  void end();

 private:
  enum class Stage { romcommand, search, romdata, content, none };
  struct Transaction {
    bool open = false;
    bool afterreset = false;
    Stage stage = Stage::romcommand;
    const RomCommand* rom = nullptr;
    std::uint8_t romcode = 0;
    int bits = 0;
    std::uint8_t written = 0;
    std::uint8_t read = 0;
    int position = 0;  // ROM bit 0-63
    int step = 0;      // search: bit, complement, direction
    std::uint8_t x = 0;
    std::uint8_t y = 0;
    buslink::RomData romdata{};
    std::vector<int> discrepancies;
    int index = 0;  // content byte
    const DeviceCommand* command = nullptr;  // null for bytes of no known command
    std::string text;
    int online = 0;
    char direction = 0;
    std::uint64_t unanswered = 0;
  };

  void searchbit(std::uint8_t written, std::uint8_t read);
  void rombit(std::uint8_t written, std::uint8_t read);
  void romcommanddone(std::uint8_t code);
  void contentbyte(std::uint8_t written, std::uint8_t read);
  void emit(const std::string& text) { line_(text); }

  TraceTotals& totals_;
  std::function<void(const std::string&)> line_;
  Transaction t_;
};

}  // namespace trace
