// SPDX-License-Identifier: MIT
#include "platform/simhost.h"

namespace platform {

// Runs a simulated machine on a host clock: addresses that HostTiming serves go to timing_, the
// others to machine_ with the current bustime(). The loop clock is setup.loop if given, else
// setup.timer, else loopclock(), so supplying a timer alone drives both.
SimHost::SimHost(std::unique_ptr<sim::Machine> machine, const Setup& setup)
    : machine_(std::move(machine)),
      timer_(setup.timer != nullptr ? *setup.timer : monotonicclock()),
      timing_(timer_, setup.loop != nullptr ? *setup.loop : setup.timer != nullptr ? *setup.timer : loopclock()),
      origin_(timer_.now()) {
  // As rawio does: the adapter is "open" for the whole run.
  if (setup.realtime) realtime_.emplace();
}

std::uint8_t SimHost::in(std::uint16_t address) {
  if (HostTiming::serves(address)) return timing_.in(address);
  return machine_->readport(address, bustime());
}

void SimHost::out(std::uint16_t address, std::uint8_t value) {
  if (HostTiming::serves(address)) {
    timing_.out(address, value);
    return;
  }
  machine_->writeport(address, value, bustime());
}

}  // namespace platform
