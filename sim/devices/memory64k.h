// Family 0Ch: 64 kbit of memory in 256 pages of 32 bytes (0000h-1FFFh), written
// through a 32-byte scratchpad. Overdrive-capable.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "sim/devices/device.h"

namespace sim {

namespace memorycmd {
inline constexpr std::uint8_t writescratch = 0x0F;  // TA1 TA2, then data into the scratchpad from TA1 & 1Fh
inline constexpr std::uint8_t readscratch = 0xAA;   // TA1 TA2 E/S out, then the scratchpad up to the ending offset
inline constexpr std::uint8_t copyscratch = 0x55;   // TA1 TA2 E/S in; when all match, scratchpad into memory
inline constexpr std::uint8_t readmemory = 0xF0;    // TA1 TA2, then memory out to the last byte
}  // namespace memorycmd

inline constexpr int memorypages = 256;
inline constexpr int memorypagesize = 32;
inline constexpr int memorysize = memorypages * memorypagesize;

// E/S, the ending offset and status byte.
inline constexpr std::uint8_t esending = 0x1F;   // offset of the last byte written
inline constexpr std::uint8_t espartial = 0x20;  // the last byte was cut short
inline constexpr std::uint8_t escopied = 0x80;   // authorisation accepted, scratchpad copied

struct MemoryChip {
  enum class Step { idle, command, ta1, ta2, writing, sendauth, sending, copyauth, reading };

  std::array<std::uint8_t, memorysize> memory;
  std::array<std::uint8_t, memorypagesize> scratchpad;
  std::uint16_t target;  // TA2:TA1 of the last scratchpad write
  std::uint8_t es;

  Step step;
  std::uint8_t command;
  std::uint8_t ta1;      // target address as received with the running command
  std::uint8_t ta2;
  int count;
  int position;          // scratchpad offset or memory address

  // Power-on: blank memory, empty scratchpad, no command running.
  void reset();
  void endcommand();
};

class MemoryButton final : public Device {
 public:
  explicit MemoryButton(const buslink::RomData& rom);

  const MemoryChip& chip() const { return chip_; }
  void load(const nlohmann::json& fields) override;
  void save(nlohmann::json& fields) const override;

 protected:
  void selected() override;
  std::optional<std::uint8_t> sendbyte() override;
  void bytedone(std::uint8_t bus) override;
  void aborted() override;

 private:
  void addressdone();
  void copy(std::uint8_t es);

  MemoryChip chip_;
};

std::unique_ptr<Device> makememorybutton(const buslink::RomData& rom, const DeviceContext& context);

}  // namespace sim
