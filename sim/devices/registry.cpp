// SPDX-License-Identifier: MIT
#include "sim/devices/registry.h"

#include <iterator>

#include "sim/devices/clockmemory.h"
#include "sim/devices/memory64k.h"
#include "sim/devices/romonly.h"
#include "sim/devices/subkey.h"

namespace sim {

namespace {

// Content models by family code; every other family is served by RomOnly.
constexpr FamilyModel models[] = {
    {0x00, nullptr, nullptr},  // placeholder so the table is never empty
    {0x04, "KT6208", makeclockbutton},
    {0x84, "KT6241", makeclockbutton},
    {0x02, "KT5102", makesubkeybutton},
    {0x82, "KT5137", makesubkeybutton},
    {0x0C, "64-kbit memory", makememorybutton},
};

}  // namespace

const FamilyModel* familymodel(std::uint8_t family) {
  for (const auto& model : models)
    if (model.name != nullptr && model.family == family) return &model;
  return nullptr;
}

std::unique_ptr<Device> makedevice(const buslink::RomData& rom, const DeviceContext& context) {
  const FamilyModel* model = familymodel(rom[0]);
  return model != nullptr ? model->make(rom, context) : std::make_unique<RomOnly>(rom);
}

}  // namespace sim
