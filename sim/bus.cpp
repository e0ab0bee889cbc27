// SPDX-License-Identifier: MIT
#include "sim/bus.h"

namespace sim {

void Bus::setnoise(double probability, std::uint64_t seed) {
  noisethreshold_ = probability <= 0 ? 0
                    : probability >= 1 ? UINT64_MAX
                                       : static_cast<std::uint64_t>(probability * 18446744073709551616.0);
  noisestate_ = seed;
}

// splitmix64: small, fast, and the same sequence everywhere.
bool Bus::noisy() {
  if (noisethreshold_ == 0) return false;
  std::uint64_t z = (noisestate_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return z < noisethreshold_;
}

bool Bus::reset(Speed speed) {
  for (auto& device : devices_) device->atslot(slotcount_);
  ++slotcount_;
  bool presence = false;
  for (auto& device : devices_) presence = device->reset(speed) || presence;
  presence = presence || heldlow_;
  if (noisy()) presence = !presence;
  if (listener_) listener_({speed, true, false, !presence});
  return presence;
}

bool Bus::slot(Speed speed, bool masterbit) {
  for (auto& device : devices_) device->atslot(slotcount_);
  ++slotcount_;
  bool bus = masterbit && !heldlow_;
  for (auto& device : devices_) bus = device->drive(speed) && bus;
  if (noisy()) bus = !bus;
  for (auto& device : devices_) device->observe(speed, bus);
  if (listener_) listener_({speed, false, masterbit, bus});
  return bus;
}

}  // namespace sim
