// SPDX-License-Identifier: MIT
// A device of a family with no content model: it takes part in the ROM layer only.
#pragma once

#include "sim/devices/device.h"

namespace sim {

class RomOnly final : public Device {
 public:
  explicit RomOnly(const buslink::RomData& rom) : Device(rom, false) {}
  // Whether the family can go to overdrive speed is the bus file's to say.
  void setoverdrive(bool capable) { setoverdrivecapable(capable); }
};

}  // namespace sim
