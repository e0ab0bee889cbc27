// SPDX-License-Identifier: MIT
// Adapter cycles in, what the link layer did out: adapter opens and closes (runs of mode
// switches), speed toggles and probes, bus resets, and the bits between them, which go on
// to the transaction decoder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "trace/cycles.h"
#include "trace/totals.h"
#include "trace/transactions.h"

namespace trace {

class LinkDecoder {
 public:
  LinkDecoder(TraceTotals& totals, std::function<void(const std::string&)> line)
      : totals_(totals), line_(line), transactions_(totals, line) {}

  void cycle(const CycleEvent& e);
  // Writes what is still pending (an open command, an adapter close); more traffic may follow.
  void flush();

 private:
  enum class AdapterState { unknown, answering, silent };
  // How each mode switch's check went: the adapter answered 1, answered 0, or not at all.
  enum class Check { passed, readzero, unanswered };
  // Only a write-1 slot that ended can pass.
  static Check checkof(const CycleEvent& e);

  void port(std::uint16_t base);
  void slot(const CycleEvent& e);
  void endreset();
  void endtoggles(std::size_t count);
  void endattempts(bool probed, std::uint8_t report);
  void emit(const std::string& text) { line_(text); }

  TraceTotals& totals_;
  std::function<void(const std::string&)> line_;
  TransactionDecoder transactions_;
  std::uint16_t base_ = 0;
  bool pendingreset_ = false;  // the first reset cycle of a bus reset
  CycleEvent firstreset_{};
  std::vector<std::uint8_t> toggles_;
  bool checking_ = false;  // a mode switch's answer check is under way
  std::vector<Check> attempts_;
  AdapterState states_[3] = {AdapterState::unknown, AdapterState::unknown, AdapterState::unknown};
};

}  // namespace trace
