// SPDX-License-Identifier: MIT
// What passes between the PC and the KT8030 adapter on the parallel port's registers:
// shared by the library, the adapter model and whatever watches the traffic.
#pragma once

#include <cstdint>
#include <optional>

#include "zebkit/buslink/types.h"

namespace buslink::adapter {

// Register offsets from the port base.
inline constexpr std::uint16_t dataoffset = 0;     // written: command patterns
inline constexpr std::uint16_t statusoffset = 1;   // read: the adapter's response
inline constexpr std::uint16_t controloffset = 2;  // trigger and release

// The register an I/O address falls on: the port's entry in the table (0-2) and the
// offset from its base. None for an address outside the three ports.
struct PortRegister {
  int index;
  std::uint16_t offset;
};
constexpr std::optional<PortRegister> portregister(std::uint16_t address) {
  for (int i = 0; i < 3; ++i)
    if (address >= porttable[i] && address <= porttable[i] + controloffset)
      return PortRegister{i, static_cast<std::uint16_t>(address - porttable[i])};
  return std::nullopt;
}

// Data-register command patterns.
inline constexpr std::uint8_t leadin = 0xEC;     // starts every adapter cycle, held 2 units
inline constexpr std::uint8_t writeone = 0xFF;   // write-1 / read slot; also ends a slot's first half
inline constexpr std::uint8_t writezero = 0xFE;  // write-0 slot; also precedes each result sample
inline constexpr std::uint8_t resetslot = 0xFD;  // reset slot; result 0 means presence
inline constexpr std::uint8_t speedcmd = 0xFC;   // toggles the adapter's speed and reports it
inline constexpr std::uint8_t idle = 0xCF;       // ends every adapter cycle

// Control register: bit 1 rising starts the adapter on the pattern in the data register.
inline constexpr std::uint8_t triggerbit = 0x02;

// The release value keeps bits 3 and 4 as found and sets bit 2.
constexpr std::uint8_t releasevalue(std::uint8_t controlread) {
  return static_cast<std::uint8_t>((controlread & 0x18) | 0x04);
}
constexpr std::uint8_t triggervalue(std::uint8_t release) { return static_cast<std::uint8_t>(release | triggerbit); }

// The adapter answers on status bits 7 (inverted) and 4: high when either says so.
constexpr bool responsehigh(std::uint8_t status) { return ((status ^ 0x80) & 0x90) != 0; }

}  // namespace buslink::adapter
