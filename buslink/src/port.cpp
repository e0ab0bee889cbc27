// SPDX-License-Identifier: MIT
// What every master's byte and search step are made of, unless it does them itself.
#include "zebkit/buslink/port.h"

namespace buslink {

std::string_view statusname(Status status) {
  switch (status) {
    case Status::ok: return "ok";
    case Status::nopresence: return "no presence";
    case Status::noanswer: return "no answer";
    case Status::timedout: return "timed out";
    case Status::notselected: return "not selected";
    case Status::unsupported: return "unsupported";
    case Status::garbled: return "garbled";
    case Status::fault: return "fault";
  }
  return "unknown";
}

std::uint8_t Port::byteslot(std::uint8_t value, Status* status) {
  std::uint8_t result = 0;
  Status first = Status::ok;
  for (int i = 0; i < 8; ++i) {
    const Slot slot = bitslot(static_cast<std::uint8_t>((value >> i) & 1));
    result = static_cast<std::uint8_t>(result >> 1);
    if (slot.bit) result |= 0x80;
    if (first == Status::ok) first = slot.status;
  }
  if (status != nullptr) *status = first;
  return result;
}

Status Port::byteslots(std::span<const std::uint8_t> sent, std::span<std::uint8_t> carried) {
  Status first = Status::ok;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    Status status = Status::ok;
    carried[i] = byteslot(sent[i], &status);
    if (first == Status::ok) first = status;
  }
  return first;
}

Status Port::searchpass(std::uint64_t preferred, SearchSteps& steps, int& made) {
  Status command = Status::ok;
  (void)byteslot(searchromcommand, &command);
  made = 0;
  for (int i = 0; i < 64; ++i) {
    steps[i] = searchstep(static_cast<std::uint8_t>((preferred >> i) & 1));
    made = i + 1;
    if (steps[i].bit == 1 && steps[i].complement == 1) break;
  }
  return command;
}

SearchStep Port::searchstep(std::uint8_t preferred) {
  const Slot x = bitslot(1);
  const Slot y = bitslot(1);
  const std::uint8_t direction = searchdirection(x.bit, y.bit, preferred);
  const Slot written = bitslot(direction);
  Status status = x.status;
  if (status == Status::ok) status = y.status;
  if (status == Status::ok) status = written.status;
  return {x.bit, y.bit, direction, status};
}

Replay Port::replayrom(const RomData& rom, bool strict) {
  const Status reset = this->reset();
  if (reset != Status::ok) return {reset, false};
  Status status = Status::ok;
  (void)byteslot(searchromcommand, &status);
  for (int j = 0; j < 8; ++j) {
    for (int k = 0; k < 8; ++k) {
      const Slot first = bitslot(1);
      const Slot second = bitslot(1);
      if (first.bit == 1 && second.bit == 1) return {Status::notselected, false};
      const auto bit = static_cast<std::uint8_t>((rom[j] >> k) & 1);
      // Strictly, some button must have answered this bit's value: else the last bit
      // would leave none selected and the select would not notice.
      if (strict && (bit == 1 ? second.bit : first.bit) == 1) return {Status::notselected, false};
      const Slot written = bitslot(bit);
      for (const Slot& slot : {first, second, written})
        if (status == Status::ok) status = slot.status;
    }
  }
  return {status, true};
}

}  // namespace buslink
