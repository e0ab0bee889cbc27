// SPDX-License-Identifier: MIT
// What the tracer knows of the commands on the bus: the ROM commands after a reset, and
// the device commands the programs send once a ROM command has addressed a button.
#pragma once

#include <array>
#include <cstdint>

namespace trace {

// What a ROM command carries before the device command.
enum class RomFollows {
  nothing,
  search,      // 64 bit-complement-direction triples
  romwritten,  // 64 ROM bits from the master (match)
  romread,     // 64 ROM bits from the device (read ROM)
};

struct RomCommand {
  std::uint8_t code;
  const char* name;
  RomFollows follows;
};

struct DeviceCommand {
  std::uint8_t code;
  const char* name;
  // The command byte and the address or status bytes after it: they go on the command's
  // first line, so that the data after them lines up in rows of 32, as pages are.
  int header;
  // The byte indexes (the command byte is 0) at which the master turns from writing to
  // reading or back; it starts by writing. 0 ends the list.
  std::array<std::uint8_t, 3> turns;
  // Bytes [secretfrom, secretto) are a password: they go to the bus in the clear, and the
  // trace never shows them.
  int secretfrom = 0;
  int secretto = 0;

  // '>' when the master writes byte `index`, '<' when it reads it.
  char direction(int index) const;
  bool secret(int index) const { return index >= secretfrom && index < secretto; }
};

// Null for a code the tracer does not know.
const RomCommand* romcommand(std::uint8_t code);
const DeviceCommand* devicecommand(std::uint8_t code);

}  // namespace trace
