// SPDX-License-Identifier: MIT
// Family 0Ch: 64 kbit of memory in 256 pages of 32 bytes (0000h-1FFFh), written
// through a 32-byte scratchpad. Overdrive-capable.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "sim/devices/scratchpad.h"

namespace sim {

inline constexpr std::uint8_t familymemory64k = 0x0C;

inline constexpr int memorypages = 256;
inline constexpr int memorypagesize = scratchpad::size;
inline constexpr int memorysize = memorypages * memorypagesize;

struct MemoryChip {
  std::array<std::uint8_t, memorysize> memory;

  // Power-on: blank memory.
  void reset();
};

class MemoryButton final : public ScratchpadMemory {
 public:
  explicit MemoryButton(const buslink::RomData& rom);

  const MemoryChip& chip() const { return chip_; }
  // Replaces the contents, as a bus file gives them.
  void restore(const MemoryChip& chip) { chip_ = chip; }

 protected:
  std::optional<std::uint8_t> readat(std::uint16_t address) override;
  void commit(std::uint16_t address, std::span<const std::uint8_t> bytes) override;

 private:
  MemoryChip chip_;
};

std::unique_ptr<Device> makememorybutton(const buslink::RomData& rom, const DeviceContext& context);

}  // namespace sim
