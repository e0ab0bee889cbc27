// SPDX-License-Identifier: MIT
// The search over a port's bit slots, and selection by replaying it.
#include "zebkit/buslink/search.h"

#include <algorithm>
#include <array>

#include "zebkit/buslink/selected.h"
#include "vocabulary/rom.h"

namespace buslink {

namespace {

// Bit position i (1 to 64) is bit (i-1) mod 8 of byte (i-1) div 8.
std::uint8_t rombit(const RomData& rom, int position) { return (rom[(position - 1) / 8] >> ((position - 1) % 8)) & 1; }

void setrombit(RomData& rom, int position, std::uint8_t bit) {
  std::uint8_t& byte = rom[(position - 1) / 8];
  const auto mask = static_cast<std::uint8_t>(1u << ((position - 1) % 8));
  byte = bit ? static_cast<std::uint8_t>(byte | mask) : static_cast<std::uint8_t>(byte & ~mask);
}

}  // namespace

SearchPass Search::pass() {
  const std::uint8_t start = lastdiscrepancy_;
  const Status reset = port_->reset();
  if (reset != Status::ok) {
    status_ = reset;
    return SearchPass::none;
  }
  // Before `start` this pass goes the last one's way, where the same buttons answer alike.
  const int compared = std::min<int>(start - 1, answered_);
  std::uint64_t preferred = 0;
  for (int i = 1; i <= 64; ++i) {
    const std::uint8_t bit = i < start ? rombit(rom_, i) : (i == start ? 1 : 0);
    if (bit) preferred |= std::uint64_t{1} << (i - 1);
  }
  // A slot the master failed does not stop the pass (the programs' search never did);
  // status() keeps the first such failure.
  SearchSteps steps;
  // Before `start` the directions are the last pass's ROM, known before any slot.
  int made = std::max(start - 1, 0);
  Status slots = port_->searchpass(preferred, steps, made);
  const std::uint64_t bits = bits_, complements = complements_;
  bits_ = complements_ = 0;
  answered_ = 0;
  for (int i = 1; i <= made; ++i) {
    const SearchStep& step = steps[i - 1];
    if (slots == Status::ok) slots = step.status;
    const std::uint64_t at = std::uint64_t{1} << (i - 1);
    if (step.bit) bits_ |= at;
    if (step.complement) complements_ |= at;
    answered_ = i;
    if (i <= compared && (((bits ^ bits_) | (complements ^ complements_)) & at) != 0) unsettled_ = true;
    if (step.bit == 0 && step.complement == 0 && step.direction == 0) lastdiscrepancy_ = static_cast<std::uint8_t>(i);
    setrombit(rom_, i, step.direction);
    if (step.bit == 1 && step.complement == 1) {
      // A failed slot reads as the idle bus: the master's failure, not a button gone.
      status_ = slots != Status::ok ? slots : Status::notselected;
      return SearchPass::none;
    }
  }
  status_ = slots;
  return lastdiscrepancy_ == start ? SearchPass::foundlast : SearchPass::found;
}

bool Search::next() {
  if (last_) {
    status_ = Status::ok;
    return false;
  }
  const SearchPass found = pass();
  if (found == SearchPass::none) return false;
  if (found == SearchPass::foundlast) last_ = true;
  // Family 00h is what a bus held low gives.
  if (status_ == Status::ok && rom_[0] == 0x00) status_ = Status::garbled;
  // A button that leaves or arrives mid-search can send the next pass back in bus order
  // once; a bus that keeps doing it is noisy and would never let the search end.
  if (status_ == Status::ok && started_ && !vocabulary::busorderless(previous_, rom_) && ++backsteps_ > mostbacksteps)
    status_ = Status::garbled;
  if (status_ != Status::ok) {
    last_ = true;
    return false;
  }
  started_ = true;
  previous_ = rom_;
  return true;
}

std::uint64_t Search::discrepancies() const {
  const std::uint64_t answered = answered_ == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << answered_) - 1;
  return ~(bits_ | complements_) & answered;
}

Search Search::directed(const RomData& along) const {
  Search search(*port_);
  search.rom_ = along;
  // Past the last position: every bit goes the ROM buffer's way.
  search.lastdiscrepancy_ = 65;
  if (search.pass() != SearchPass::none && search.status_ == Status::ok && search.rom_[0] == 0x00)
    search.status_ = Status::garbled;
  return search;
}

void Search::restart(Port& port) {
  port_ = &port;
  lastdiscrepancy_ = 0;
  last_ = false;
  started_ = false;
  backsteps_ = 0;
  status_ = Status::ok;
  answered_ = 0;
  unsettled_ = false;
}

Status Selected::replaysearch(Port& port, const RomData& rom, bool& walked, bool strict) {
  const Replay replay = port.replayrom(rom, strict);
  walked = replay.walked;
  return replay.status;
}

std::optional<Selected> Selected::replay(Port& port, const RomData& rom, Status* why) {
  bool walked = false;
  const Status status = replaysearch(port, rom, walked, true);
  if (why != nullptr) *why = status;
  if (status != Status::ok) return std::nullopt;
  return Selected(port, rom, false);
}

std::optional<Selected> Selected::match(Port& port, const RomData& rom, Status* why) {
  Status status = port.reset();
  // No button drives the bus during a match: a byte that comes back changed means that
  // something holds it low or the bus is noisy, and what follows would read nothing.
  if (status == Status::ok) {
    std::array<std::uint8_t, 9> sent{matchromcommand};
    std::copy(rom.begin(), rom.end(), sent.begin() + 1);
    std::array<std::uint8_t, 9> carried{};
    status = port.byteslots(sent, carried);
    if (status == Status::ok && carried != sent) status = Status::garbled;
  }
  if (why != nullptr) *why = status;
  if (status != Status::ok) return std::nullopt;
  return Selected(port, rom, false);
}

bool Selected::reselect(Status* why) {
  // A failed slot since the last selection is never selected away: what came after it
  // is not the bus's.
  if (status_ != Status::ok) {
    if (why != nullptr) *why = status_;
    return false;
  }
  bool walked = false;
  const Status status = replaysearch(*port_, rom_, walked, !echo_);
  if (why != nullptr) *why = status;
  if (status == Status::ok) status_ = Status::ok;
  return status == Status::ok;
}

void Selected::bytes(std::span<const std::uint8_t> sent, std::span<std::uint8_t> carried) {
  if (echo_) {
    std::copy(sent.begin(), sent.end(), carried.begin());
    return;
  }
  const Status status = port_->byteslots(sent, carried);
  if (status_ == Status::ok) status_ = status;
}

std::uint8_t Selected::byte(std::uint8_t value) {
  if (echo_) return value;
  Status status = Status::ok;
  const std::uint8_t result = port_->byteslot(value, &status);
  if (status_ == Status::ok) status_ = status;
  return result;
}

}  // namespace buslink

namespace buslink {

Status gooverdrive(Port& port) {
  const Status reset = port.reset();
  if (reset != Status::ok) return reset;
  (void)port.byteslot(overdriveskipcommand);
  return port.setspeed(Speed::overdrive);
}

}  // namespace buslink
