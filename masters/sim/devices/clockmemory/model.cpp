// SPDX-License-Identifier: MIT
#include "sim/devices/clockmemory.h"

#include <algorithm>

namespace sim {

namespace clockmemory {

namespace {

std::uint32_t le32(const RegisterPage& page, int at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | page[at + i];
  return value;
}

// A 40-bit count of 1/256 s at `at`, its seconds compared with the alarm at `alarmat` + 1.
void runcounter(RegisterPage& page, int at, int alarmat, std::uint8_t flag, std::int64_t seconds) {
  std::uint64_t count = 0;
  for (int i = 4; i >= 0; --i) count = (count << 8) | page[at + i];
  const auto before = static_cast<std::uint32_t>(count >> 8);
  // The count wraps after 2^32 seconds, so only the seconds modulo 2^32 move it.
  count += static_cast<std::uint64_t>(static_cast<std::uint32_t>(seconds)) << 8;
  for (int i = 0; i < 5; ++i) page[at + i] = static_cast<std::uint8_t>(count >> (8 * i));
  // The alarm is reached when it lies in (before, before + seconds]; at `before` itself it was passed already.
  const std::uint32_t distance = le32(page, alarmat + 1) - before;
  if (seconds >= (std::int64_t{1} << 32) || (distance != 0 && distance <= seconds)) page[regstatus] |= flag;
}

}  // namespace

RegisterPage runfor(const RegisterPage& registers, std::int64_t seconds) {
  RegisterPage page = registers;
  const std::uint8_t control = page[regcontrol];
  if (seconds <= 0 || (control & controlosc) == 0) return page;
  runcounter(page, regclock, regclockalarm, statusrtf, seconds);
  const bool timerruns = (control & controlman) == 0 || (control & controlstp) == 0;
  if (timerruns) runcounter(page, regtimer, regtimeralarm, statusetf, seconds);
  return page;
}

}  // namespace clockmemory

using namespace clockmemory;

namespace {

// Which write-protect bit guards a register-page offset: a counter and its alarm.
std::uint8_t guardedby(int offset) {
  if ((offset >= regclock && offset < regclock + 5) || (offset >= regclockalarm && offset < regclockalarm + 5))
    return controlwpr;
  if ((offset >= regtimer && offset < regtimer + 5) || (offset >= regtimeralarm && offset < regtimeralarm + 5))
    return controlwpe;
  if ((offset >= regcycles && offset < regcycles + 4) || (offset >= regcyclesalarm && offset < regcyclesalarm + 4))
    return controlwpc;
  return 0;
}

bool cyclesatalarm(const std::uint8_t* page) {
  for (int i = 0; i < 4; ++i)
    if (page[regcycles + i] != page[regcyclesalarm + i]) return false;
  return true;
}

}  // namespace

void ClockMemory::State::reset() {
  memory.fill(0);
  epoch = 0;
  copyrow = 0;
}

ClockMemory::ClockMemory(const buslink::RomData& rom, const DeviceContext& context)
    : ScratchpadMemory(rom, lastaddress + 1), context_(context) {
  state_.reset();
  state_.epoch = now();
}

std::int64_t ClockMemory::now() const { return context_.calendarnow ? context_.calendarnow() : 0; }

RegisterPage ClockMemory::registersat(std::int64_t at) const {
  RegisterPage page;
  std::copy_n(state_.memory.begin() + registerpage, pagesize, page.begin());
  return runfor(page, at - state_.epoch);
}

RegisterPage ClockMemory::registers() const { return registersat(now()); }

ClockMemory::Contents ClockMemory::stored() const {
  Contents contents;
  std::copy_n(state_.memory.begin(), registerpage, contents.pages.begin());
  std::copy_n(state_.memory.begin() + registerpage, pagesize, contents.registers.begin());
  contents.at = state_.epoch;
  return contents;
}

ClockMemory::Contents ClockMemory::current() const {
  Contents contents = stored();
  contents.at = now();
  contents.registers = registersat(contents.at);
  return contents;
}

void ClockMemory::restore(const Contents& contents) {
  std::copy(contents.pages.begin(), contents.pages.end(), state_.memory.begin());
  std::copy(contents.registers.begin(), contents.registers.end(), state_.memory.begin() + registerpage);
  state_.epoch = contents.at;
}

std::uint8_t ClockMemory::memoryat(std::uint16_t address) const {
  if (address < registerpage) return state_.memory[address];
  if (address <= lastaddress) return registers()[address - registerpage];
  return 0xFF;
}

void ClockMemory::bringuptodate() {
  const std::int64_t at = now();
  // A host clock set back leaves the button's count where it is.
  if (at > state_.epoch) {
    const RegisterPage page = registersat(at);
    std::copy(page.begin(), page.end(), state_.memory.begin() + registerpage);
  }
  state_.epoch = at;
}

bool ClockMemory::readable(const RegisterPage& page) const {
  const bool expired = (page[regcontrol] & controlwp) != 0 && (page[regstatus] & statusflags) != 0;
  return !expired || (page[regcontrol] & controlro) != 0;
}

void ClockMemory::selected() {
  bringuptodate();
  ScratchpadMemory::selected();
}

bool ClockMemory::answering() { return readable(registers()); }

std::optional<std::uint8_t> ClockMemory::readat(std::uint16_t address) {
  const RegisterPage page = registers();
  if (!readable(page)) return std::nullopt;
  if (address < registerpage) return state_.memory[address];
  return page[address - registerpage];
}

void ClockMemory::wasread(std::uint16_t address, std::uint8_t value) {
  // The alarm flags clear once the status byte that showed them has been read.
  const std::uint8_t flags = value & statusflags;
  if (address != registerpage || flags == 0) return;
  bringuptodate();
  state_.memory[registerpage + regstatus] &= static_cast<std::uint8_t>(~flags);
  markchanged();
}

void ClockMemory::rowbroken() { state_.copyrow = 0; }

void ClockMemory::commit(std::uint16_t address, std::span<const std::uint8_t> bytes) {
  ++state_.copyrow;
  bringuptodate();
  std::uint8_t* page = state_.memory.data() + registerpage;
  const std::uint8_t wasprotected = page[regcontrol] & controlwp;
  const bool cycleswereatalarm = cyclesatalarm(page);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::size_t at = address + i;
    if (at < registerpage) state_.memory[at] = bytes[i];
    else writeregister(static_cast<int>(at - registerpage), bytes[i], wasprotected);
  }
  // The cycle counter only moves when written: a write that brings it to its alarm is the alarm.
  if (!cycleswereatalarm && cyclesatalarm(page)) page[regstatus] |= statusccf;
}

void ClockMemory::writeregister(int offset, std::uint8_t value, std::uint8_t wasprotected) {
  std::uint8_t& target = state_.memory[registerpage + offset];
  if (offset == regstatus) {
    target = static_cast<std::uint8_t>((value & ~statusflags) | (target & statusflags));
    return;
  }
  if (offset == regcontrol) {
    if (wasprotected != 0) {
      const std::uint8_t frozen = controlfrozen | ((wasprotected & controlwpc) != 0 ? controldsl : 0);
      target = static_cast<std::uint8_t>((value & ~frozen) | (target & frozen));
    } else {
      // Write protection takes the third authorised copy in a row, so one stray copy cannot set it.
      const bool takeprotect = state_.copyrow >= copiesforprotect;
      target = takeprotect ? value : static_cast<std::uint8_t>(value & ~controlwp);
    }
    return;
  }
  if ((wasprotected & guardedby(offset)) != 0) return;
  target = value;
}

std::unique_ptr<Device> makeclockbutton(const buslink::RomData& rom, const DeviceContext& context) {
  return std::make_unique<ClockMemory>(rom, context);
}

}  // namespace sim
