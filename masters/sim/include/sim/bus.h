// SPDX-License-Identifier: MIT
// One ZEB bus: a wire that carries the AND of everything driving it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "sim/devices/device.h"

namespace sim {

// A slot concerns a device only while it is awake (a reset at its speed woke it, and no
// ROM step has sent it idle since) and the slot is made at its speed; the bus keeps the
// devices a slot may concern, so that the others cost it nothing.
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

  // Plugs a device in; like any, it waits for a reset.
  Device& add(std::unique_ptr<Device> device);
  void removeall();
  // For devices plugged in and pulled out while the bus is in use: takes the devices out,
  // in their order, and setdevices puts a list back, which may hold some of them again,
  // each as it stood, its leaving fault with it. No slot may come in between.
  std::vector<std::unique_ptr<Device>> release();
  void setdevices(std::vector<std::unique_ptr<Device>> devices);
  const std::vector<std::unique_ptr<Device>>& devices() const { return devices_; }

  // A wire shorted to ground: every slot reads 0, and a reset looks answered.
  void setheldlow(bool held) { heldlow_ = held; }
  bool heldlow() const { return heldlow_; }
  // Noise on the wire: each slot's level flips with this probability, the same
  // flips for the same seed.
  void setnoise(double probability, std::uint64_t seed);
  // Noise at one place: the level of time slot `at` flips (counted as slotcount counts,
  // so the next slot is slotcount() + 1).
  void flipslot(std::int64_t at) { flips_.push_back(at); }
  // Fault: `device` leaves the bus at slot `leaveafter` and comes back `backafter` slots
  // later (never, when negative).
  void setleaving(Device& device, std::int64_t leaveafter, std::int64_t backafter);
  // Slots made so far, resets included.
  std::int64_t slotcount() const { return slotcount_; }

  // Some device's contents changed since the last call; the owner saves them.
  bool takechanged();

 private:
  struct Leaving {
    Device* device;
    std::int64_t leaveafter;
    std::int64_t backafter;
  };
  void startslot();
  void regroup();
  void keepawake(Speed speed);
  bool noisy();
  bool flipped();

  std::vector<std::unique_ptr<Device>> devices_;
  std::array<std::vector<Device*>, 2> awake_;  // by speed: devices a slot at it may concern
  std::vector<Device*> overdrive_;             // every device at overdrive speed, awake or not
  std::vector<Leaving> leaving_;
  bool changed_ = false;
  std::function<void(const Slot&)> listener_;

  bool heldlow_ = false;
  std::uint64_t noisethreshold_ = 0;  // out of 2^64
  std::uint64_t noisestate_ = 0;
  std::vector<std::int64_t> flips_;
  std::int64_t slotcount_ = 0;
};

}  // namespace sim
