// SPDX-License-Identifier: MIT
// The scratchpad protocol of the memory buttons (families 04h, 84h and 0Ch):
// memory is written through a 32-byte scratchpad that the master reads back,
// with its authorisation, before it has the button copy it into place.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "sim/devices/device.h"

namespace sim {

namespace scratchpad {

// Content commands, sent after the ROM layer selected the button.
inline constexpr std::uint8_t writescratchpad = 0x0F;  // TA1 TA2, then data into the scratchpad from TA1 & 1Fh
inline constexpr std::uint8_t readscratchpad = 0xAA;   // TA1 TA2 E/S out, then the scratchpad up to the ending offset
inline constexpr std::uint8_t copyscratchpad = 0x55;   // TA1 TA2 E/S in; when all match, scratchpad into memory
inline constexpr std::uint8_t readmemory = 0xF0;       // TA1 TA2, then memory out to the last byte

inline constexpr int size = 32;

// E/S, the ending offset and status byte.
inline constexpr std::uint8_t esoffset = 0x1F;      // offset of the last byte written
inline constexpr std::uint8_t espartial = 0x20;     // PF: the write ended inside a byte
inline constexpr std::uint8_t esauthorised = 0x80;  // AA: a copy was accepted since the last write

}  // namespace scratchpad

// Runs the four commands on the Device hooks; the model holds the memory behind them.
class ScratchpadMemory : public Device {
 protected:
  // Memory reads stop before `end`; copies store nothing from there on.
  ScratchpadMemory(const buslink::RomData& rom, std::uint16_t end);

  void selected() override;
  std::optional<std::uint8_t> sendbyte() final;
  void bytedone(std::uint8_t bus) final;
  void aborted() final;

  // The byte at `address` (below the end) for a memory read; nothing sends 1 bits.
  virtual std::optional<std::uint8_t> readat(std::uint16_t address) = 0;
  // The byte readat gave for `address` went out in all its slots.
  virtual void wasread(std::uint16_t address, std::uint8_t value) {
    (void)address;
    (void)value;
  }
  // False while the button answers a scratchpad read with 1 bits.
  virtual bool answering() { return true; }
  // An accepted copy: `bytes` go into memory from `address` on, already cut at the end.
  virtual void commit(std::uint16_t address, std::span<const std::uint8_t> bytes) = 0;
  // A command other than a copy began, or a copy was refused: accepted copies no longer run in a row.
  virtual void rowbroken() {}

 private:
  enum class Command { awaiting, write, readscratch, copy, readmemory, idle };

  struct State {
    std::array<std::uint8_t, scratchpad::size> bytes;
    std::uint8_t ta1, ta2, es;  // target address of the last write, then E/S

    // The command in progress.
    Command command;
    int step;                          // bytes of the command taken so far
    std::uint16_t address;             // next memory address to read, next scratchpad offset to write
    std::uint8_t received[3];          // address or authorisation bytes as they come in
    std::optional<std::uint8_t> sent;  // memory byte going out in the current slots

    // Power-on: an empty scratchpad, no command running.
    void reset();
  };

  void copydone();

  const std::uint16_t end_;
  State state_;
};

}  // namespace sim
