// SPDX-License-Identifier: MIT
#include "platform/trace/commands.h"

namespace platform {

namespace {

constexpr RomCommand romcommands[] = {
    {0xF0, "search", RomFollows::search},
    {0x55, "match ROM", RomFollows::romwritten},
    {0xCC, "skip ROM", RomFollows::nothing},
    {0x33, "read ROM", RomFollows::romread},
    {0x3C, "overdrive skip", RomFollows::nothing},
};

// Subkey commands: the command, the address byte and its complement, then the 8 ID bytes
// come back.
constexpr int subkeyheader = 3;
constexpr int subkeyid = 8;
constexpr int password = 8;
constexpr int afterid = subkeyheader + subkeyid;

constexpr DeviceCommand devicecommands[] = {
    {0x0F, "write scratchpad", 3, {}},
    // TA1, TA2, E/S come back.
    {0xAA, "read scratchpad", 4, {1}},
    // TA1, TA2, E/S.
    {0x55, "copy scratchpad", 4, {}},
    {0xF0, "read memory", 3, {3}},
    // The ID is echoed, then the new ID and the new password are sent.
    {0x5A, "write password", subkeyheader, {subkeyheader, afterid},
     afterid + 2 * subkeyid, afterid + 2 * subkeyid + password},
    // The password, then the secure data to store.
    {0x99, "write subkey", subkeyheader, {subkeyheader, afterid}, afterid, afterid + password},
    // The password, then the secure data comes back.
    {0x66, "read subkey", subkeyheader, {subkeyheader, afterid, afterid + password}, afterid, afterid + password},
    {0x96, "write subkey scratchpad", 3, {}},
    {0x69, "read subkey scratchpad", 3, {3}},
};

template <typename Command, std::size_t size>
const Command* find(const Command (&table)[size], std::uint8_t code) {
  for (const Command& command : table)
    if (command.code == code) return &command;
  return nullptr;
}

}  // namespace

char DeviceCommand::direction(int index) const {
  bool reading = false;
  for (const std::uint8_t turn : turns)
    if (turn != 0 && index >= turn) reading = !reading;
  return reading ? '<' : '>';
}

const RomCommand* romcommand(std::uint8_t code) { return find(romcommands, code); }
const DeviceCommand* devicecommand(std::uint8_t code) { return find(devicecommands, code); }

}  // namespace platform
