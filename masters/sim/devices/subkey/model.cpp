// SPDX-License-Identifier: MIT
#include "sim/devices/subkey.h"

#include <algorithm>


namespace sim {

namespace {

// One step of the noise generator (a 32-bit linear congruential one).
std::uint32_t nextseed(std::uint32_t seed) { return seed * 1664525u + 1013904223u; }
std::uint8_t noisebyte(std::uint32_t seed) { return static_cast<std::uint8_t>(nextseed(seed) >> 24); }

}  // namespace

void SubkeyChip::reset() {
  for (auto& subkey : subkeys) {
    subkey.id.fill(0);
    subkey.password.fill(0);
    subkey.data.fill(0);
  }
  scratchpad.fill(0);
  seed = defaultseed;
  endcommand();
}

void SubkeyChip::endcommand() {
  step = Step::idle;
  command = 0;
  address = 0;
  count = 0;
  position = 0;
  matched = false;
  unsaved = false;
  incoming.fill(0);
}

SubkeyButton::SubkeyButton(const buslink::RomData& rom) : Device(rom, false) { chip_.reset(); }

void SubkeyButton::selected() {
  chip_.endcommand();
  chip_.step = SubkeyChip::Step::command;
}

std::uint8_t SubkeyButton::subkeybyte(int subkey, int offset) const {
  const auto& key = chip_.subkeys[subkey];
  if (offset < 8) return key.id[offset];
  if (offset < subkeydataoffset) return key.password[offset - 8];
  return key.data[offset - subkeydataoffset];
}

std::optional<std::uint8_t> SubkeyButton::sendbyte() {
  using Step = SubkeyChip::Step;
  const int subkey = chip_.address >> 6;
  switch (chip_.step) {
    case Step::sendid:
      return chip_.subkeys[subkey].id[chip_.count];
    case Step::send:
      if (!chip_.matched) return noisebyte(chip_.seed);
      return subkeybyte(subkey, chip_.position);
    case Step::scratchout:
      return chip_.scratchpad[chip_.position];
    default:
      return std::nullopt;
  }
}

void SubkeyButton::complementdone(std::uint8_t bus) {
  using Step = SubkeyChip::Step;
  // A damaged address byte must not reach the wrong subkey.
  if (bus != static_cast<std::uint8_t>(~chip_.address)) {
    chip_.step = Step::idle;
    return;
  }
  const int subkey = chip_.address >> 6;
  chip_.position = chip_.address & 0x3F;
  chip_.count = 0;
  const bool scratch = chip_.command == subkeycmd::writescratch || chip_.command == subkeycmd::readscratch;
  // The scratchpad has no ID or password, and the subkeys no scratchpad commands.
  if (scratch != (subkey == scratchsubkey)) {
    chip_.step = Step::idle;
    return;
  }
  if (chip_.command == subkeycmd::writescratch) chip_.step = Step::scratchin;
  else if (chip_.command == subkeycmd::readscratch) chip_.step = Step::scratchout;
  else chip_.step = Step::sendid;
}

void SubkeyButton::bytedone(std::uint8_t bus) {
  using Step = SubkeyChip::Step;
  auto& key = chip_.subkeys[std::min(chip_.address >> 6, subkeycount - 1)];
  switch (chip_.step) {
    case Step::idle:
      return;
    case Step::command:
      chip_.command = bus;
      switch (bus) {
        case subkeycmd::writepassword:
        case subkeycmd::writesubkey:
        case subkeycmd::readsubkey:
        case subkeycmd::writescratch:
        case subkeycmd::readscratch:
          chip_.step = Step::address;
          return;
        default:
          chip_.step = Step::idle;
          return;
      }
    case Step::address:
      chip_.address = bus;
      chip_.step = Step::complement;
      return;
    case Step::complement:
      complementdone(bus);
      return;
    case Step::sendid:
      if (++chip_.count < 8) return;
      chip_.count = 0;
      chip_.step = chip_.command == subkeycmd::writepassword ? Step::echo : Step::password;
      return;
    case Step::echo:
      // Only a master that read the ID correctly may replace it.
      if (bus != key.id[chip_.count]) {
        chip_.step = Step::idle;
        return;
      }
      if (++chip_.count == 8) {
        chip_.count = 0;
        chip_.step = Step::newkey;
      }
      return;
    case Step::newkey:
      chip_.incoming[chip_.count] = bus;
      if (++chip_.count < 16) return;
      std::copy_n(chip_.incoming.begin(), 8, key.id.begin());
      std::copy_n(chip_.incoming.begin() + 8, 8, key.password.begin());
      key.data.fill(0);
      chip_.unsaved = true;
      finish();
      return;
    case Step::password:
      chip_.incoming[chip_.count] = bus;
      if (++chip_.count < 8) return;
      chip_.matched = std::equal(key.password.begin(), key.password.end(), chip_.incoming.begin());
      chip_.step = chip_.command == subkeycmd::writesubkey ? Step::store : Step::send;
      return;
    case Step::store:
      // ID and password change only through 5Ah, which erases the data with them.
      if (chip_.matched && chip_.position >= subkeydataoffset) {
        key.data[chip_.position - subkeydataoffset] = bus;
        chip_.unsaved = true;
      }
      if (++chip_.position == subkeysize) finish();
      return;
    case Step::send:
      if (!chip_.matched) {
        chip_.seed = nextseed(chip_.seed);
        chip_.unsaved = true;
      }
      if (++chip_.position == subkeysize) finish();
      return;
    case Step::scratchin:
      chip_.scratchpad[chip_.position] = bus;
      chip_.unsaved = true;
      if (++chip_.position == subkeysize) finish();
      return;
    case Step::scratchout:
      if (++chip_.position == subkeysize) finish();
      return;
  }
}

// The command is over; what it changed goes to the bus file.
void SubkeyButton::finish() {
  if (chip_.unsaved) markchanged();
  chip_.endcommand();
}

void SubkeyButton::aborted() { finish(); }

void SubkeyButton::restore(const Contents& contents) {
  chip_.subkeys = contents.subkeys;
  chip_.scratchpad = contents.scratchpad;
  chip_.seed = contents.seed;
}

std::unique_ptr<Device> makesubkeybutton(const buslink::RomData& rom, const DeviceContext& context) {
  (void)context;
  return std::make_unique<SubkeyButton>(rom);
}

}  // namespace sim
