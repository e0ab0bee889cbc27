// One ZEB bus: a wire that carries the AND of everything driving it.
#pragma once

#include <memory>
#include <vector>

#include "sim/devices/device.h"

namespace sim {

class Bus {
 public:
  // A reset slot: true when any device answers with presence.
  bool reset(Speed speed);
  // A time slot in which the master drives `masterbit`: returns what the bus carried.
  bool slot(Speed speed, bool masterbit);

  std::vector<std::unique_ptr<Device>>& devices() { return devices_; }
  const std::vector<std::unique_ptr<Device>>& devices() const { return devices_; }

 private:
  std::vector<std::unique_ptr<Device>> devices_;
};

}  // namespace sim
