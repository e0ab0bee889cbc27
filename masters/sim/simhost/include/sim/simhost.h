// SPDX-License-Identifier: MIT
// ZEB_BUS=simhost: the simulated bus run on the host's clock, behind the timing of the
// hardware backends (their counter 0, busy loop, sleeps and real-time scheduling), so
// that the timing path a real adapter gets runs end to end and the adapter model
// judges real delays.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "parport/hostplatform.h"
#include "sim/machine.h"

namespace sim {

class SimHost final : public parport::HostPlatform {
 public:
  struct Setup {
    parport::Clock* timer = nullptr;  // counter 0 and bus time; the host's monotonic clock when empty
    parport::Clock* loop = nullptr;   // the busy loop's; the hardware backends' when empty
    bool realtime = true;
  };
  SimHost(std::unique_ptr<sim::Machine> machine, const Setup& setup);
  ~SimHost() override;
  SimHost(const SimHost&) = delete;
  SimHost& operator=(const SimHost&) = delete;

  const sim::Machine& machine() const { return *machine_; }
  // The trace's last line: bus time here is host time since the bus was opened.
  std::string summary() const { return machine_->summary(); }

 private:
  std::uint8_t portin(std::uint16_t address) override;
  void portout(std::uint16_t address, std::uint8_t value) override;
  std::int64_t bustime() { return timer_.now() - origin_; }

  std::unique_ptr<sim::Machine> machine_;
  parport::Clock& timer_;
  std::int64_t origin_;
};

}  // namespace sim
