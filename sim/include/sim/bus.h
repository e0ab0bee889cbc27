// SPDX-License-Identifier: MIT
// One ZEB bus: a wire that carries the AND of everything driving it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "sim/devices/device.h"

namespace sim {

class Bus {
 public:
  // Sees every slot after the devices did: a reset (reset true, bus false when
  // someone answered with presence) or a time slot (what the master drove, what the bus carried).
  struct Slot {
    Speed speed;
    bool reset;
    bool master;
    bool bus;
  };
  void setlistener(std::function<void(const Slot&)> listener) { listener_ = std::move(listener); }

  // A reset slot: true when any device answers with presence.
  bool reset(Speed speed);
  // A time slot in which the master drives `masterbit`: returns what the bus carried.
  bool slot(Speed speed, bool masterbit);

  // A wire shorted to ground: every slot reads 0, and a reset looks answered.
  void setheldlow(bool held) { heldlow_ = held; }
  bool heldlow() const { return heldlow_; }
  // Noise on the wire: each slot's level flips with this probability, the same
  // flips for the same seed.
  void setnoise(double probability, std::uint64_t seed);
  // Slots made so far, resets included.
  std::int64_t slotcount() const { return slotcount_; }

  std::vector<std::unique_ptr<Device>>& devices() { return devices_; }
  const std::vector<std::unique_ptr<Device>>& devices() const { return devices_; }

 private:
  std::vector<std::unique_ptr<Device>> devices_;
  std::function<void(const Slot&)> listener_;
  bool noisy();

  bool heldlow_ = false;
  std::uint64_t noisethreshold_ = 0;  // out of 2^64
  std::uint64_t noisestate_ = 0;
  std::int64_t slotcount_ = 0;
};

}  // namespace sim
