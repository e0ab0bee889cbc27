// SPDX-License-Identifier: MIT
// Register accesses in, adapter cycles out: one cycle from the lead-in to the release of
// the trigger, as the registers show it, on hardware as on the model.
#pragma once

#include <cstdint>
#include <functional>

#include "trace/totals.h"

namespace trace {

struct CycleEvent {
  enum class Kind {
    port,    // the traffic moved to the port at `base`
    slot,    // reset, write-1 or write-0 slot: `result` is the bit the adapter showed
    toggle,  // speed toggle: `result` is the speed it reported
    probe,   // speed probe: `result` is its report
    other,   // a pattern the adapter does not know
  };
  Kind kind;
  std::uint8_t pattern = 0;
  std::uint8_t result = 0;
  bool unanswered = false;  // a wait ran into the library's poll limit, or gave up sooner
  std::uint16_t base = 0;
};

class CycleDecoder {
 public:
  CycleDecoder(TraceTotals& totals, std::function<void(const CycleEvent&)> event)
      : totals_(totals), event_(std::move(event)) {}

  void out(std::uint16_t address, std::uint8_t value);
  void in(std::uint16_t address, std::uint8_t value);
  void maskinterrupts();

 private:
  struct Cycle {
    bool active = false;
    std::uint8_t pattern = 0;
    bool patternseen = false;
    bool triggered = false;
    bool probe = false;  // interrupts masked between pattern and trigger
    int phase = 0;       // 0 waiting low, 1 waiting high, 2 after FEh, 3 re-sample
    bool firstsample = false;
    std::uint8_t report = 0;
    std::uint8_t result = 1;
    std::uint32_t misses = 0;  // unsuccessful reads of the two waits
    bool missing = false;      // the wait's last read was unsuccessful
    bool gaveup = false;       // a wait ended on an unsuccessful read
  };

  // Every access names its port; a change of port is rare.
  void base(std::uint16_t address) {
    if (address != base_) newport(address);
  }
  void newport(std::uint16_t address);
  void release();

  TraceTotals& totals_;
  std::function<void(const CycleEvent&)> event_;
  std::uint16_t base_ = 0;
  std::uint8_t control_ = 0;
  Cycle cycle_;
};

}  // namespace trace
