// SPDX-License-Identifier: MIT
#include "trace/cycles.h"

#include "boundary/adapter.h"
#include "zebkit/buslink/types.h"

namespace trace {

namespace {

using namespace buslink::adapter;

// The library gives a wait up after this many unsuccessful reads and calls the slot unanswered.
constexpr std::uint32_t pollgiveup = 2000;

}  // namespace

void CycleDecoder::newport(std::uint16_t address) {
  base_ = address;
  cycle_ = Cycle{};
  event_({CycleEvent::Kind::port, 0, 0, false, address});
}

void CycleDecoder::out(std::uint16_t address, std::uint8_t value) {
  if (address == buslink::timercommand) {
    ++totals_.timerlatches;
    return;
  }
  const auto where = portregister(address);
  if (!where || where->offset == statusoffset) return;
  base(buslink::porttable[where->index]);
  if (where->offset == dataoffset) {
    if (value == leadin) {
      cycle_ = Cycle{};
      cycle_.active = true;
      return;
    }
    if (!cycle_.active) return;
    if (!cycle_.triggered) {
      if (!cycle_.patternseen) {
        cycle_.pattern = value;
        cycle_.patternseen = true;
      }
      return;
    }
    // A wait ends where the phase moves on; one that ended on a miss was given up, also
    // before the usual poll limit (a check that allows only a short wait).
    if ((value == writeone && cycle_.phase == 0) || (value == writezero && cycle_.phase == 1)) {
      cycle_.gaveup = cycle_.gaveup || cycle_.missing;
      cycle_.missing = false;
    }
    if (value == writeone) cycle_.phase = cycle_.phase == 0 ? 1 : 3;
    if (value == writezero) cycle_.phase = 2;
    return;
  }
  const bool rising = (value & triggerbit) && !(control_ & triggerbit);
  const bool falling = !(value & triggerbit) && (control_ & triggerbit);
  control_ = value;
  if (rising && cycle_.active && cycle_.patternseen && !cycle_.triggered) {
    cycle_.triggered = true;
  } else if (falling && cycle_.triggered) {
    release();
  }
}

void CycleDecoder::in(std::uint16_t address, std::uint8_t value) {
  const auto where = portregister(address);
  if (!where || where->offset != statusoffset) return;
  base(buslink::porttable[where->index]);
  if (!cycle_.triggered) return;
  const std::uint8_t s = responsehigh(value) ? 1 : 0;
  if (!cycle_.firstsample) {
    cycle_.firstsample = true;
    cycle_.report = s;
    // A probe's or toggle's first read is its report, not part of a wait.
    if (cycle_.probe || cycle_.pattern == speedcmd) return;
  }
  switch (cycle_.phase) {
    case 0:
      cycle_.missing = s != 0;
      if (s != 0) ++cycle_.misses;
      break;
    case 1:
      cycle_.missing = s != 1;
      if (s != 1) ++cycle_.misses;
      break;
    case 2:
      cycle_.result = s;
      break;
    default:
      break;
  }
}

void CycleDecoder::maskinterrupts() {
  // Only the speed probe masks between its pattern and its trigger.
  if (cycle_.active && cycle_.patternseen && !cycle_.triggered) cycle_.probe = true;
}

void CycleDecoder::release() {
  const Cycle c = cycle_;
  cycle_ = Cycle{};
  CycleEvent e{CycleEvent::Kind::other, c.pattern, 0, c.misses >= pollgiveup || c.gaveup};
  if (c.probe && c.pattern == writeone) {
    e.kind = CycleEvent::Kind::probe;
    e.result = c.report;
  } else if (c.pattern == speedcmd) {
    e.kind = CycleEvent::Kind::toggle;
    e.result = c.report;
  } else if (c.pattern == writeone || c.pattern == writezero || c.pattern == resetslot) {
    e.kind = CycleEvent::Kind::slot;
    e.result = c.result;
  }
  event_(e);
}

}  // namespace trace
