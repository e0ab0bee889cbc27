// SPDX-License-Identifier: MIT
// A KT5102/KT5137 entry of the bus file: its subkeys, scratchpad and the seed of its answers
// to a wrong password.
#include <nlohmann/json.hpp>

#include "../fields.h"
#include "sim/devices/subkey.h"
#include "sim/hexfield.h"

namespace sim {

void loadsubkeys(Device& device, const nlohmann::json& fields) {
  auto& button = static_cast<SubkeyButton&>(device);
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

void savesubkeys(const Device& device, nlohmann::json& fields) {
  const auto& button = static_cast<const SubkeyButton&>(device);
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

}  // namespace sim
