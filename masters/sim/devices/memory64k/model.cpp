// SPDX-License-Identifier: MIT
#include "sim/devices/memory64k.h"

#include <algorithm>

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

std::unique_ptr<Device> makememorybutton(const buslink::RomData& rom, const DeviceContext& context) {
  (void)context;
  return std::make_unique<MemoryButton>(rom);
}

}  // namespace sim
