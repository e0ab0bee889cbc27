// SPDX-License-Identifier: MIT
#include "sim/bus.h"

#include <algorithm>

namespace sim {

namespace {
std::size_t at(Speed speed) { return speed == Speed::normal ? 0 : 1; }
}  // namespace

// The lists hold raw pointers to the device itself, which stays put when devices_ grows.
Device& Bus::add(std::unique_ptr<Device> device) {
  devices_.push_back(std::move(device));
  Device& added = *devices_.back();
  if (added.speed() == Speed::overdrive) overdrive_.push_back(&added);
  if (added.awake()) awake_[at(added.speed())].push_back(&added);
  return added;
}

void Bus::removeall() {
  devices_.clear();
  for (auto& list : awake_) list.clear();
  overdrive_.clear();
  leaving_.clear();
}

// leaving_ is kept on purpose, so a device handed back through setdevices() goes on with its
// countdown. Until then its entries point at devices the caller owns, and startslot() follows
// them, so no slot may run in between.
std::vector<std::unique_ptr<Device>> Bus::release() {
  std::vector<std::unique_ptr<Device>> devices = std::move(devices_);
  devices_.clear();
  for (auto& list : awake_) list.clear();
  overdrive_.clear();
  return devices;
}

void Bus::setdevices(std::vector<std::unique_ptr<Device>> devices) {
  std::erase_if(leaving_, [&devices](const Leaving& leaving) {
    return std::none_of(devices.begin(), devices.end(), [&](const auto& device) { return device.get() == leaving.device; });
  });
  devices_ = std::move(devices);
  for (auto& list : awake_) list.clear();
  overdrive_.clear();
  for (auto& device : devices_) {
    if (device->speed() == Speed::overdrive) overdrive_.push_back(device.get());
    if (device->awake()) awake_[at(device->speed())].push_back(device.get());
  }
}

// A 64-bit draw below the threshold is an error: probability 0.5 gives 2^63. The ends are handled
// apart because 2^64 does not fit the type.
void Bus::setnoise(double probability, std::uint64_t seed) {
  noisethreshold_ = probability <= 0 ? 0
                    : probability >= 1 ? UINT64_MAX
                                       : static_cast<std::uint64_t>(probability * 18446744073709551616.0);
  noisestate_ = seed;
}

// Both counts are in slots, and a reset counts as one. leaveafter is a value of slotcount_, while
// backafter counts from the leaving; a negative backafter means the device stays away.
void Bus::setleaving(Device& device, std::int64_t leaveafter, std::int64_t backafter) {
  if (leaveafter >= 0) leaving_.push_back({&device, leaveafter, backafter});
}

// splitmix64: small, fast, and the same sequence everywhere.
bool Bus::noisy() {
  // With noise off the state does not advance.
  if (noisethreshold_ == 0) return false;
  std::uint64_t z = (noisestate_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return z < noisethreshold_;
}

bool Bus::flipped() {
  // startslot() has already counted the current slot, so the first one is number 1. Erasing the
  // entry makes each flip happen once.
  return std::erase(flips_, slotcount_) != 0;
}

void Bus::startslot() {
  for (const Leaving& l : leaving_) {
    // Tested before the count goes up: with leaveafter 5 and backafter 3, the device is away while
    // slotcount_ is 5, 6 and 7, and back at 8.
    if (slotcount_ < l.leaveafter) continue;
    // Pulled out in the middle of a command, a button keeps what that command stored.
    l.device->setattached(l.backafter >= 0 && slotcount_ >= l.leaveafter + l.backafter);
    changed_ = l.device->haschanged() || changed_;
  }
  ++slotcount_;
}

// After a normal-speed reset, which every device on the bus takes part in.
void Bus::regroup() {
  for (auto& list : awake_) list.clear();
  overdrive_.clear();
  for (auto& device : devices_) {
    if (device->speed() == Speed::overdrive) overdrive_.push_back(device.get());
    if (device->awake()) awake_[at(device->speed())].push_back(device.get());
    changed_ = device->haschanged() || changed_;
  }
}

// After a slot at `speed`: drops the devices it sent idle, and moves one that the
// overdrive skip took to overdrive speed.
void Bus::keepawake(Speed speed) {
  auto& list = awake_[at(speed)];
  std::size_t kept = 0;
  for (Device* device : list) {
    changed_ = device->haschanged() || changed_;
    if (!device->awake()) continue;
    if (device->speed() != speed) {
      // This is the other speed's list, so growing it does not disturb the loop over `list`.
      awake_[at(device->speed())].push_back(device);
      if (device->speed() == Speed::overdrive) overdrive_.push_back(device);
      continue;
    }
    list[kept++] = device;
  }
  list.resize(kept);
}

bool Bus::reset(Speed speed) {
  startslot();
  bool presence = false;
  if (speed == Speed::normal) {
    // The device is asked first: with `presence` on the left, the short circuit would skip the
    // devices after the first that answers.
    for (auto& device : devices_) presence = device->reset(speed) || presence;
    regroup();
  } else {
    // Devices at normal speed do not see an overdrive reset.
    for (Device* device : overdrive_) presence = device->reset(speed) || presence;
    auto& list = awake_[at(Speed::overdrive)];
    // Rebuilt from overdrive_, which still holds the devices that went idle, so those the reset
    // woke take part again.
    list.clear();
    for (Device* device : overdrive_) {
      changed_ = device->haschanged() || changed_;
      if (device->awake()) list.push_back(device);
    }
  }
  presence = presence || heldlow_;
  if (noisy()) presence = !presence;
  if (listener_) listener_({speed, true, false, !presence});
  return presence;
}

bool Bus::slot(Speed speed, bool masterbit) {
  startslot();
  const auto& list = awake_[at(speed)];
  // The line is a wired AND: it reads 1 only if the master and all awake devices leave it high.
  bool bus = masterbit && !heldlow_;
  for (Device* device : list) bus = device->drive(speed) && bus;
  // The error comes before observe(), so devices and master see the same wrong bit.
  if (flipped() || noisy()) bus = !bus;
  for (Device* device : list) device->observe(speed, bus);
  keepawake(speed);
  if (listener_) listener_({speed, false, masterbit, bus});
  return bus;
}

bool Bus::takechanged() {
  // changed_ sums up what the slots noticed, which spares asking the devices when nothing
  // happened.
  if (!changed_) return false;
  changed_ = false;
  bool any = false;
  for (auto& device : devices_) any = device->takechanged() || any;
  return any;
}

}  // namespace sim
