// SPDX-License-Identifier: MIT
#include "sim/simhost.h"

namespace sim {

namespace {

parport::Clock& timerof(const SimHost::Setup& setup) {
  return setup.timer != nullptr ? *setup.timer : parport::monotonicclock();
}

parport::Clock& loopof(const SimHost::Setup& setup) {
  return setup.loop != nullptr ? *setup.loop : setup.timer != nullptr ? *setup.timer : parport::loopclock();
}

}  // namespace

SimHost::SimHost(std::unique_ptr<sim::Machine> machine, const Setup& setup)
    : HostPlatform(timerof(setup), loopof(setup)),
      machine_(std::move(machine)),
      timer_(timerof(setup)),
      origin_(timer_.now()) {
  // As rawio does: the adapter is "open" for the whole run.
  if (setup.realtime) takerealtime();
}

// The machine's end (its last save) runs under the ordinary policy.
SimHost::~SimHost() { giverealtime(); }

std::uint8_t SimHost::portin(std::uint16_t address) { return machine_->readport(address, bustime()); }

void SimHost::portout(std::uint16_t address, std::uint8_t value) { machine_->writeport(address, value, bustime()); }

}  // namespace sim
