// SPDX-License-Identifier: MIT
#include "sim/devices/memory64k.h"

#include <algorithm>
#include <string>

#include "sim/devices/hexfield.h"

namespace sim {

void MemoryChip::reset() { memory.fill(0); }

MemoryButton::MemoryButton(const buslink::RomData& rom)
    : ScratchpadMemory(rom, memorysize) {
  chip_.reset();
}

std::optional<std::uint8_t> MemoryButton::readat(std::uint16_t address) { return chip_.memory[address]; }

void MemoryButton::commit(std::uint16_t address, std::span<const std::uint8_t> bytes) {
  std::copy(bytes.begin(), bytes.end(), chip_.memory.begin() + address);
}

void MemoryButton::load(const nlohmann::json& fields) {
  loadpages(fields, chip_.memory.data(), memorypages, memorypagesize);
}

void MemoryButton::save(nlohmann::json& fields) const {
  // Trailing blank pages are left out: missing pages read as 00h.
  int used = memorypages;
  while (used > 0 && std::all_of(chip_.memory.begin() + (used - 1) * memorypagesize,
                                 chip_.memory.begin() + used * memorypagesize,
                                 [](std::uint8_t byte) { return byte == 0; }))
    --used;
  nlohmann::json pages = nlohmann::json::array();
  for (int page = 0; page < used; ++page)
    pages.push_back(hextext(chip_.memory.data() + page * memorypagesize, memorypagesize));
  fields["pages"] = pages;
}

std::unique_ptr<Device> makememorybutton(const buslink::RomData& rom, const DeviceContext& context) {
  (void)context;
  return std::make_unique<MemoryButton>(rom);
}

}  // namespace sim
