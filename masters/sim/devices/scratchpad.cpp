// SPDX-License-Identifier: MIT
#include "sim/devices/scratchpad.h"

#include <algorithm>

namespace sim {

using namespace scratchpad;

void ScratchpadMemory::State::reset() {
  bytes.fill(0);
  ta1 = ta2 = es = 0;
  command = Command::idle;
  step = 0;
  address = 0;
  received[0] = received[1] = received[2] = 0;
  sent.reset();
}

// Both memory models go to overdrive.
ScratchpadMemory::ScratchpadMemory(const buslink::RomData& rom, std::uint16_t end)
    : Device(rom, true), end_(end) {
  state_.reset();
}

void ScratchpadMemory::selected() {
  state_.command = Command::awaiting;
  state_.step = 0;
  state_.sent.reset();
}

std::optional<std::uint8_t> ScratchpadMemory::sendbyte() {
  state_.sent.reset();
  const int step = state_.step;
  switch (state_.command) {
    case Command::readscratch: {
      if (!answering()) return std::nullopt;
      if (step == 0) return state_.ta1;
      if (step == 1) return state_.ta2;
      if (step == 2) return state_.es;
      const int offset = (state_.ta1 & esoffset) + (step - 3);
      if (offset <= (state_.es & esoffset)) return state_.bytes[offset];
      return std::nullopt;
    }
    case Command::readmemory:
      if (step < 2 || state_.address >= end_) return std::nullopt;
      state_.sent = readat(state_.address);
      return state_.sent;
    default:
      return std::nullopt;
  }
}

void ScratchpadMemory::bytedone(std::uint8_t bus) {
  const int step = state_.step++;
  switch (state_.command) {
    case Command::awaiting:
      state_.step = 0;
      switch (bus) {
        case writescratchpad: state_.command = Command::write; break;
        case readscratchpad: state_.command = Command::readscratch; break;
        case copyscratchpad: state_.command = Command::copy; break;
        case readmemory: state_.command = Command::readmemory; break;
        default: state_.command = Command::idle; break;
      }
      if (state_.command != Command::copy) rowbroken();
      return;
    case Command::write:
      if (step == 0) {
        state_.received[0] = bus;
      } else if (step == 1) {
        state_.ta1 = state_.received[0];
        state_.ta2 = bus;
        state_.address = state_.ta1 & esoffset;
        // PF until a whole byte is in: nothing a copy may take yet.
        state_.es = static_cast<std::uint8_t>(state_.address | espartial);
      } else if (state_.address < size) {
        // Bytes beyond the end of the scratchpad are ignored.
        state_.bytes[state_.address] = bus;
        state_.es = static_cast<std::uint8_t>(state_.address++);
      }
      return;
    case Command::copy:
      state_.received[step] = bus;
      if (step == 2) copydone();
      return;
    case Command::readmemory:
      if (step == 0) {
        state_.received[0] = bus;
      } else if (step == 1) {
        state_.address = static_cast<std::uint16_t>(state_.received[0] | (bus << 8));
      } else if (state_.address < end_) {
        if (state_.sent) wasread(state_.address, *state_.sent);
        state_.sent.reset();
        ++state_.address;
      }
      return;
    case Command::readscratch:
    case Command::idle:
      return;
  }
}

void ScratchpadMemory::copydone() {
  state_.command = Command::idle;
  const bool matches = state_.received[0] == state_.ta1 && state_.received[1] == state_.ta2 &&
                       state_.received[2] == state_.es && (state_.es & espartial) == 0;
  if (!matches) {
    rowbroken();
    return;
  }
  const int base = ((state_.ta2 << 8) | state_.ta1) & ~esoffset;
  const int first = state_.ta1 & esoffset;
  const int last = std::min<int>(state_.es & esoffset, end_ - 1 - base);
  const auto count = static_cast<std::size_t>(std::max(0, last - first + 1));
  commit(static_cast<std::uint16_t>(base + first), std::span<const std::uint8_t>(state_.bytes).subspan(first, count));
  state_.es |= esauthorised;
  markchanged();
}

void ScratchpadMemory::aborted() {
  if (state_.command == Command::write && state_.step >= 2 && midbyte() && state_.address < size) {
    state_.es |= espartial;  // the ending offset stays at the last whole byte
  }
  state_.command = Command::idle;
  state_.sent.reset();
}

}  // namespace sim
