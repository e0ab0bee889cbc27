// SPDX-License-Identifier: MIT
// Each family's entry in the bus file, read into its model and written from it: the other
// half of a family's row in the registry. Each takes the model its family's row makes, and
// throws BusFileError when a field is malformed; a field it does not know stays as it is.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "sim/devices/device.h"

namespace sim {

void loadclock(Device& device, const nlohmann::json& fields);
void saveclock(const Device& device, nlohmann::json& fields);
void loadsubkeys(Device& device, const nlohmann::json& fields);
void savesubkeys(const Device& device, nlohmann::json& fields);
void loadmemory(Device& device, const nlohmann::json& fields);
void savememory(const Device& device, nlohmann::json& fields);

}  // namespace sim
