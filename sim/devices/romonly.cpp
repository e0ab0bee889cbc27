// SPDX-License-Identifier: MIT
#include "romonly.h"

#include "sim/devices/hexfield.h"

namespace sim {

void RomOnly::load(const nlohmann::json& fields) {
  if (!fields.contains("overdrive")) return;
  if (!fields["overdrive"].is_boolean()) throw BusFileError("overdrive: expected true or false");
  setoverdrivecapable(fields["overdrive"].get<bool>());
}

void RomOnly::save(nlohmann::json& fields) const { fields["overdrive"] = overdrivecapable(); }

}  // namespace sim
