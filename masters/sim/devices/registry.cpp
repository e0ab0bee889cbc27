// SPDX-License-Identifier: MIT
#include "sim/devices/registry.h"

#include <iterator>

#include "fields.h"
#include "sim/devices/clockmemory.h"
#include "sim/devices/memory64k.h"
#include "sim/devices/romonly.h"
#include "sim/devices/subkey.h"

namespace sim {

namespace {

// Content models by family code; every other family is served by RomOnly.
// The codes are the models' own, not the programs': a wrong one on either side shows.
constexpr FamilyModel models[] = {
    {clockmemory::familykt6208, makeclockbutton, loadclock, saveclock},
    {clockmemory::familykt6241, makeclockbutton, loadclock, saveclock},
    {familykt5102, makesubkeybutton, loadsubkeys, savesubkeys},
    {familykt5137, makesubkeybutton, loadsubkeys, savesubkeys},
    {familymemory64k, makememorybutton, loadmemory, savememory},
};

}  // namespace

const FamilyModel* familymodel(std::uint8_t family) {
  for (const auto& model : models)
    if (model.family == family) return &model;
  return nullptr;
}

std::unique_ptr<Device> makedevice(const buslink::RomData& rom, const DeviceContext& context) {
  const FamilyModel* model = familymodel(rom[0]);
  return model != nullptr ? model->make(rom, context) : std::make_unique<RomOnly>(rom);
}

}  // namespace sim
