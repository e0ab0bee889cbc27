// SPDX-License-Identifier: MIT
#include "sim/devicefields.h"

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "sim/devices/clockmemory.h"
#include "sim/devices/memory64k.h"
#include "sim/devices/registry.h"
#include "sim/devices/romonly.h"
#include "sim/devices/subkey.h"
#include "sim/hexfield.h"

namespace sim {

namespace {

void loadclock(ClockMemory& clock, const nlohmann::json& fields) {
  ClockMemory::Contents contents = clock.stored();
  loadhexfield(fields, "registers", contents.registers.data(), contents.registers.size());
  loadpages(fields, contents.pages.data(), clockmemory::memorypages, clockmemory::pagesize);
  if (fields.contains("saved_at")) {
    // 1970 to the end of 9999: the clock runs by the difference to the calendar, which stays far from overflow.
    constexpr std::int64_t latest = 253402300799;
    const auto& saved = fields["saved_at"];
    if (!saved.is_number_integer() || (saved.is_number_unsigned() && saved.get<std::uint64_t>() > latest) ||
        saved.get<std::int64_t>() < 0 || saved.get<std::int64_t>() > latest)
      throw BusFileError("saved_at: expected calendar seconds from 0 to " + std::to_string(latest));
    contents.at = saved.get<std::int64_t>();
  }
  clock.restore(contents);
}

void saveclock(const ClockMemory& clock, nlohmann::json& fields) {
  const ClockMemory::Contents contents = clock.current();
  nlohmann::json pages = nlohmann::json::array();
  for (int i = 0; i < clockmemory::memorypages; ++i)
    pages.push_back(hextext(contents.pages.data() + i * clockmemory::pagesize, clockmemory::pagesize));
  fields["pages"] = pages;
  fields["registers"] = hextext(contents.registers.data(), contents.registers.size());
  fields["saved_at"] = contents.at;
}

void loadsubkeys(SubkeyButton& button, const nlohmann::json& fields) {
  SubkeyButton::Contents contents = button.contents();
  if (fields.contains("subkeys")) {
    const auto& list = fields["subkeys"];
    if (!list.is_array()) throw BusFileError("subkeys: expected a list");
    if (list.size() > subkeycount) throw BusFileError("subkeys: at most 3 expected");
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (!list[i].is_object()) throw BusFileError("subkeys: each subkey is an object");
      auto& key = contents.subkeys[i];
      const std::string where = "subkey " + std::to_string(i) + " ";
      try {
        loadhexfield(list[i], "id", key.id.data(), key.id.size());
        loadhexfield(list[i], "password", key.password.data(), key.password.size());
        loadhexfield(list[i], "data", key.data.data(), key.data.size());
      } catch (const BusFileError& error) {
        throw BusFileError(where + error.what());
      }
    }
  }
  loadhexfield(fields, "scratchpad", contents.scratchpad.data(), contents.scratchpad.size());
  if (fields.contains("seed")) {
    const auto& seed = fields["seed"];
    if (!seed.is_number_unsigned() || seed.get<std::uint64_t>() > 0xFFFFFFFFu)
      throw BusFileError("seed: expected a whole number from 0 to 4294967295");
    contents.seed = static_cast<std::uint32_t>(seed.get<std::uint64_t>());
  }
  button.restore(contents);
}

void savesubkeys(const SubkeyButton& button, nlohmann::json& fields) {
  const SubkeyButton::Contents contents = button.contents();
  // Fields of a subkey entry that the model does not know stay in it.
  nlohmann::json list = fields.contains("subkeys") && fields["subkeys"].is_array() ? fields["subkeys"] : nlohmann::json::array();
  list.get_ref<nlohmann::json::array_t&>().resize(contents.subkeys.size(), nlohmann::json::object());
  for (std::size_t i = 0; i < contents.subkeys.size(); ++i) {
    const auto& key = contents.subkeys[i];
    list[i]["id"] = hextext(key.id.data(), key.id.size());
    list[i]["password"] = hextext(key.password.data(), key.password.size());
    list[i]["data"] = hextext(key.data.data(), key.data.size());
  }
  fields["subkeys"] = std::move(list);
  fields["scratchpad"] = hextext(contents.scratchpad.data(), contents.scratchpad.size());
  fields["seed"] = contents.seed;
}

void loadmemory(MemoryButton& button, const nlohmann::json& fields) {
  MemoryChip chip = button.chip();
  loadpages(fields, chip.memory.data(), memorypages, memorypagesize);
  button.restore(chip);
}

void savememory(const MemoryButton& button, nlohmann::json& fields) {
  const auto& memory = button.chip().memory;
  // Trailing blank pages are left out: missing pages read as 00h.
  int used = memorypages;
  while (used > 0 && std::all_of(memory.begin() + (used - 1) * memorypagesize, memory.begin() + used * memorypagesize,
                                 [](std::uint8_t byte) { return byte == 0; }))
    --used;
  nlohmann::json pages = nlohmann::json::array();
  for (int page = 0; page < used; ++page) pages.push_back(hextext(memory.data() + page * memorypagesize, memorypagesize));
  fields["pages"] = pages;
}

void loadromonly(RomOnly& device, const nlohmann::json& fields) {
  if (!fields.contains("overdrive")) return;
  if (!fields["overdrive"].is_boolean()) throw BusFileError("overdrive: expected true or false");
  device.setoverdrive(fields["overdrive"].get<bool>());
}

}  // namespace

std::unique_ptr<Device> loaddevice(const buslink::RomData& rom, const nlohmann::json& fields,
                                   const DeviceContext& context) {
  std::unique_ptr<Device> device = makedevice(rom, context);
  if (auto* clock = dynamic_cast<ClockMemory*>(device.get())) loadclock(*clock, fields);
  else if (auto* subkeys = dynamic_cast<SubkeyButton*>(device.get())) loadsubkeys(*subkeys, fields);
  else if (auto* memory = dynamic_cast<MemoryButton*>(device.get())) loadmemory(*memory, fields);
  else if (auto* romonly = dynamic_cast<RomOnly*>(device.get())) loadromonly(*romonly, fields);
  return device;
}

void savedevice(const Device& device, nlohmann::json& fields) {
  if (const auto* clock = dynamic_cast<const ClockMemory*>(&device)) saveclock(*clock, fields);
  else if (const auto* subkeys = dynamic_cast<const SubkeyButton*>(&device)) savesubkeys(*subkeys, fields);
  else if (const auto* memory = dynamic_cast<const MemoryButton*>(&device)) savememory(*memory, fields);
  else if (dynamic_cast<const RomOnly*>(&device) != nullptr) fields["overdrive"] = device.overdrivecapable();
}

}  // namespace sim
