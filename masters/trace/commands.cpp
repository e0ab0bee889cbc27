// SPDX-License-Identifier: MIT
#include "trace/commands.h"

#include "zebkit/buslink/types.h"
#include "buttons/codes.h"

namespace trace {

namespace {

using namespace buttons;

constexpr RomCommand romcommands[] = {
    {buslink::searchromcommand, "search", RomFollows::search},
    {buslink::matchromcommand, "match ROM", RomFollows::romwritten},
    {buslink::skipromcommand, "skip ROM", RomFollows::nothing},
    {buslink::readromcommand, "read ROM", RomFollows::romread},
    {buslink::overdriveskipcommand, "overdrive skip", RomFollows::nothing},
};

// Memory commands: the command and TA1 TA2.
constexpr int memoryheader = 3;
// Subkey commands: the command, the address byte and its complement, then the ID comes back.
constexpr int subkeyheader = 3;
constexpr int afterid = subkeyheader + subkeyidsize;

constexpr DeviceCommand devicecommands[] = {
    {writescratchcommand, "write scratchpad", memoryheader, {}},
    // TA1, TA2, E/S come back.
    {readscratchcommand, "read scratchpad", memoryheader + 1, {1}},
    // TA1, TA2, E/S.
    {copyscratchcommand, "copy scratchpad", memoryheader + 1, {}},
    {readmemorycommand, "read memory", memoryheader, {memoryheader}},
    // The ID is echoed, then the new ID and the new password are sent.
    {writepasswordcommand, "write password", subkeyheader, {subkeyheader, afterid},
     afterid + 2 * subkeyidsize, afterid + 2 * subkeyidsize + subkeypasswordsize},
    // The password, then the secure data to store.
    {writesubkeycommand, "write subkey", subkeyheader, {subkeyheader, afterid}, afterid, afterid + subkeypasswordsize},
    // The password, then the secure data comes back.
    {readsubkeycommand, "read subkey", subkeyheader, {subkeyheader, afterid, afterid + subkeypasswordsize}, afterid,
     afterid + subkeypasswordsize},
    {writesubkeyscratchcommand, "write subkey scratchpad", subkeyheader, {}},
    {readsubkeyscratchcommand, "read subkey scratchpad", subkeyheader, {subkeyheader}},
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

}  // namespace trace
