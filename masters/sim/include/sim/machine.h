// SPDX-License-Identifier: MIT
// The simulated PC side of the bus: timer counter 0, the three parallel-port
// addresses with whatever is plugged into them, and bus time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "sim/adapter.h"
#include "zebkit/buslink/platform.h"
#include "boundary/pit.h"

namespace sim {

// What sits at one table address.
struct Port {
  Port() : adapter(bus) {}
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;
  bool card = true;  // false: a printer port with no adapter plugged in
  std::uint8_t printerdata = 0xFF;     // a bare port's registers just latch
  std::uint8_t printercontrol = 0x0C;
  Bus bus;
  Adapter adapter;
};

class Machine : public buslink::Platform {
 public:
  static constexpr std::int64_t accessns = 1000;  // one ISA-bus register access
  static constexpr std::int64_t defaultloopns = 100;

  Machine() = default;
  ~Machine() override = default;

  std::uint8_t in(std::uint16_t address) override;
  void out(std::uint16_t address, std::uint8_t value) override;
  bool interruptsenabled() override { return interruptsenabled_; }
  void maskinterrupts() override { interruptsenabled_ = false; }
  void unmaskinterrupts() override { interruptsenabled_ = true; }
  void spin(std::uint64_t iterations) override { now_ += static_cast<std::int64_t>(iterations) * loopns_; }

  // The parallel-port registers at bus time `ns`, for a bus whose time is kept
  // outside (the host's clock): no access cost, no timer. Bus time becomes `ns`.
  std::uint8_t readport(std::uint16_t address, std::int64_t ns);
  void writeport(std::uint16_t address, std::uint8_t value, std::int64_t ns);

  // Port 1 to 3; a port without an entry has nothing at its address (reads FFh).
  Port& addport(int number);
  Port* port(int number);
  void removeport(int number);

  std::int64_t now() const { return now_; }
  std::int64_t loopns() const { return loopns_; }
  void setloopns(std::int64_t ns) { loopns_ = ns; }
  std::uint64_t timingfaults() const;
  std::uint64_t slotcycles() const;
  // One line on what the simulated bus did: bus time and the adapters' own counts.
  std::string summary() const;

 protected:
  // Some device's contents changed in the adapter cycle just ended.
  virtual void changed() {}

 private:
  struct Register {
    Port* port;       // null: nothing decodes the address
    unsigned offset;  // data, status or control
  };
  Register decode(std::uint16_t address) const;

  buslink::Pit pit_;
  std::array<std::unique_ptr<Port>, 3> ports_;
  std::int64_t now_ = 0;
  std::int64_t loopns_ = defaultloopns;
  bool interruptsenabled_ = true;
};

}  // namespace sim
