// SPDX-License-Identifier: MIT
// Which model serves which family code, and how its entry in the bus file reads. A new
// family is a folder under devices/ and a row here.
#pragma once

#include <cstdint>
#include <memory>

#include <nlohmann/json_fwd.hpp>

#include "sim/devices/device.h"

namespace sim {

// A family's row: its model, and its entry's fields in the bus file.
struct FamilyModel {
  std::uint8_t family;
  std::unique_ptr<Device> (*make)(const buslink::RomData& rom, const DeviceContext& context);
  void (*load)(Device& device, const nlohmann::json& fields);
  void (*save)(const Device& device, nlohmann::json& fields);
};

// A new model for the family of `rom` (a ROM-only device for unknown families), blank.
std::unique_ptr<Device> makedevice(const buslink::RomData& rom, const DeviceContext& context);
// The content model of a family, or nullptr for a family served by the ROM layer only.
const FamilyModel* familymodel(std::uint8_t family);

}  // namespace sim
