#include "sim/bus.h"

namespace sim {

bool Bus::reset(Speed speed) {
  bool presence = false;
  for (auto& device : devices_) presence = device->reset(speed) || presence;
  presence = presence || heldlow_;
  if (listener_) listener_({speed, true, false, !presence});
  return presence;
}

bool Bus::slot(Speed speed, bool masterbit) {
  bool bus = masterbit && !heldlow_;
  for (auto& device : devices_) bus = device->drive(speed) && bus;
  for (auto& device : devices_) device->observe(speed, bus);
  if (listener_) listener_({speed, false, masterbit, bus});
  return bus;
}

}  // namespace sim
