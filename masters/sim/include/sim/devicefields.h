// SPDX-License-Identifier: MIT
// A device entry's content fields in the bus file, per family: the models keep plain state,
// and this is where it meets JSON.
#pragma once

#include <memory>

#include <nlohmann/json_fwd.hpp>

#include "sim/devices/device.h"

namespace sim {

// The model for the family of `rom`, with the contents `fields` give it (missing ones blank).
// Throws BusFileError when a field is malformed.
std::unique_ptr<Device> loaddevice(const buslink::RomData& rom, const nlohmann::json& fields,
                                   const DeviceContext& context);

// Writes the contents of `device` into `fields`; the fields it does not know stay as they are.
void savedevice(const Device& device, nlohmann::json& fields);

}  // namespace sim
