// SPDX-License-Identifier: MIT
// A family 0Ch entry of the bus file: its pages, the blank ones at the end left out.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "../fields.h"
#include "sim/devices/memory64k.h"
#include "sim/hexfield.h"

namespace sim {

void loadmemory(Device& device, const nlohmann::json& fields) {
  auto& button = static_cast<MemoryButton&>(device);
  MemoryChip chip = button.chip();
  loadpages(fields, chip.memory.data(), memorypages, memorypagesize);
  button.restore(chip);
}

void savememory(const Device& device, nlohmann::json& fields) {
  const auto& button = static_cast<const MemoryButton&>(device);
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

}  // namespace sim
