// SPDX-License-Identifier: MIT
#include "sim/devicefields.h"

#include <string>

#include <nlohmann/json.hpp>

#include "sim/devices/registry.h"
#include "sim/devices/romonly.h"
#include "sim/hexfield.h"

namespace sim {

namespace {

void loadromonly(RomOnly& device, const nlohmann::json& fields) {
  if (!fields.contains("overdrive")) return;
  if (!fields["overdrive"].is_boolean()) throw BusFileError("overdrive: expected true or false");
  device.setoverdrive(fields["overdrive"].get<bool>());
}

}  // namespace

std::unique_ptr<Device> loaddevice(const buslink::RomData& rom, const nlohmann::json& fields,
                                   const DeviceContext& context) {
  std::unique_ptr<Device> device = makedevice(rom, context);
  if (const FamilyModel* model = familymodel(rom[0])) model->load(*device, fields);
  else loadromonly(static_cast<RomOnly&>(*device), fields);
  return device;
}

void savedevice(const Device& device, nlohmann::json& fields) {
  // A device made apart from the registry may be the ROM layer alone under any family.
  if (dynamic_cast<const RomOnly*>(&device) != nullptr) fields["overdrive"] = device.overdrivecapable();
  else if (const FamilyModel* model = familymodel(device.rom()[0])) model->save(device, fields);
}

}  // namespace sim
