// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace trace {

// What a trace counted, for its last line.
struct TraceTotals {
  std::uint64_t slotcycles = 0;   // reset, write-1 and write-0 cycles
  std::uint64_t resets = 0;       // bus resets (two reset cycles each)
  std::uint64_t bytes = 0;        // whole bytes: ROM commands, ROM data, device command bytes
  std::uint64_t toggles = 0;      // speed toggles, mode switches included
  std::uint64_t probes = 0;
  std::uint64_t unanswered = 0;   // slot cycles whose waits ran into the poll limit
  std::uint64_t timerlatches = 0;
  std::uint64_t othercycles = 0;  // cycles with a pattern the adapter does not know
};

}  // namespace trace
