// SPDX-License-Identifier: MIT
// Which model serves which family code.
#pragma once

#include <cstdint>
#include <memory>

#include "sim/devices/device.h"

namespace sim {

struct FamilyModel {
  std::uint8_t family;
  std::unique_ptr<Device> (*make)(const buslink::RomData& rom, const DeviceContext& context);
};

// A new model for the family of `rom` (a ROM-only device for unknown families), blank.
std::unique_ptr<Device> makedevice(const buslink::RomData& rom, const DeviceContext& context);
// The content model of a family, or nullptr for a family served by the ROM layer only.
const FamilyModel* familymodel(std::uint8_t family);

}  // namespace sim
