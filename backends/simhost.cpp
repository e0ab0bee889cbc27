// SPDX-License-Identifier: MIT
#include "backends/simhost.h"

namespace backends {

// Routes port traffic by address: what HostTiming serves goes to timing_, the rest to the
// simulated machine with the current bus time, and a timer given in the setup also replaces the
// loop clock unless that is given too.
SimHost::SimHost(std::unique_ptr<sim::Machine> machine, const Setup& setup)
    : machine_(std::move(machine)),
      timer_(setup.timer != nullptr ? *setup.timer : platform::monotonicclock()),
      timing_(timer_, setup.loop != nullptr ? *setup.loop : setup.timer != nullptr ? *setup.timer : platform::loopclock()),
      origin_(timer_.now()) {
  // As rawio does: the adapter is "open" for the whole run.
  if (setup.realtime) realtime_.emplace();
}

std::uint8_t SimHost::in(std::uint16_t address) {
  if (platform::HostTiming::serves(address)) return timing_.in(address);
  return machine_->readport(address, bustime());
}

// Must split addresses exactly as in() does.
void SimHost::out(std::uint16_t address, std::uint8_t value) {
  if (platform::HostTiming::serves(address)) {
    timing_.out(address, value);
    return;
  }
  machine_->writeport(address, value, bustime());
}

}  // namespace backends
