// SPDX-License-Identifier: MIT
#include "trace/link.h"

#include <algorithm>
#include <cstdio>

#include "boundary/adapter.h"
#include "zebkit/buslink/types.h"
#include "text.h"

namespace trace {

namespace {

using buslink::adapter::resetslot;
using buslink::adapter::writeone;

// The table entry (0-2) at `base`, -1 for none.
int portindex(std::uint16_t base) {
  for (int i = 0; i < 3; ++i)
    if (buslink::porttable[i] == base) return i;
  return -1;
}

std::string attempts(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " attempt" : " attempts");
}

const char* speedname(std::uint8_t report) { return report ? "overdrive" : "normal"; }

}  // namespace

LinkDecoder::Check LinkDecoder::checkof(const CycleEvent& e) {
  if (e.unanswered || e.pattern != writeone) return Check::unanswered;
  return e.result == 1 ? Check::passed : Check::readzero;
}

void LinkDecoder::port(std::uint16_t base) {
  flush();
  base_ = base;
  char text[32];
  std::snprintf(text, sizeof text, "port %Xh (LPT%d)", base, portindex(base) + 1);
  emit(text);
}

void LinkDecoder::cycle(const CycleEvent& e) {
  switch (e.kind) {
    case CycleEvent::Kind::port:
      port(e.base);
      return;
    case CycleEvent::Kind::toggle:
      endreset();
      transactions_.end();
      ++totals_.toggles;
      toggles_.push_back(e.result);
      return;
    case CycleEvent::Kind::probe:
      ++totals_.probes;
      endreset();
      transactions_.end();
      endtoggles(toggles_.size());
      endattempts(true, e.result);
      if (e.unanswered) emit("speed probe: the adapter did not answer");
      return;
    case CycleEvent::Kind::other:
      ++totals_.othercycles;
      flush();
      emit("cycle with the unknown pattern " + hex(e.pattern) + "h");
      return;
    case CycleEvent::Kind::slot:
      ++totals_.slotcycles;
      slot(e);
      return;
  }
}

void LinkDecoder::slot(const CycleEvent& e) {
  if (checking_) {
    checking_ = false;
    attempts_.push_back(checkof(e));
    if (e.pattern == writeone) return;
  }
  if (!toggles_.empty()) {
    // Four toggles, then a single reset cycle and a write-1 cycle: a mode switch and its
    // check; or four toggles and a lone write-1 cycle: one checked by a single short slot.
    if (toggles_.size() >= 4 && (e.pattern == resetslot || e.pattern == writeone)) {
      if (toggles_.size() > 4) {
        endattempts(false, 0);
        endtoggles(toggles_.size() - 4);
      }
      toggles_.clear();
      if (e.pattern == resetslot) checking_ = true;
      else attempts_.push_back(checkof(e));
      return;
    }
    endattempts(false, 0);
    endtoggles(toggles_.size());
  }
  endattempts(false, 0);
  // Only here: a mode switch's check is meant to go unanswered when it closes the adapter.
  if (e.unanswered) ++totals_.unanswered;

  if (e.pattern == resetslot) {
    transactions_.end();
    if (!pendingreset_) {
      pendingreset_ = true;
      firstreset_ = e;
      return;
    }
    pendingreset_ = false;
    ++totals_.resets;
    std::string text = e.result == 0 ? "reset: presence" : "reset: no presence";
    if (e.unanswered || firstreset_.unanswered) text += " (the adapter did not answer)";
    emit(text);
    transactions_.start();
    return;
  }
  endreset();
  transactions_.bit(e.pattern == writeone ? 1 : 0, e.result, e.unanswered);
}

void LinkDecoder::endreset() {
  if (!pendingreset_) return;
  pendingreset_ = false;
  emit(firstreset_.result == 0 ? "reset cycle: presence" : "reset cycle: no presence");
  transactions_.start();
}

void LinkDecoder::endtoggles(std::size_t count) {
  if (count == 0) return;
  std::string text = count == 1 ? "speed toggle: " : "speed toggles: ";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ", ";
    text += speedname(toggles_[i]);
  }
  emit(text);
  toggles_.erase(toggles_.begin(), toggles_.begin() + static_cast<std::ptrdiff_t>(count));
}

// A run of mode switches is a close while the adapter answered before it, up to the first
// switch that silenced it, and an open when the speed probe follows, up to the first
// switch that made it answer: keyclose and keyopen each stop there, after three at most.
void LinkDecoder::endattempts(bool probed, std::uint8_t report) {
  if (checking_) {
    checking_ = false;
    attempts_.push_back(Check::unanswered);
  }
  if (attempts_.empty()) {
    if (probed) emit(std::string("speed probe: ") + speedname(report));
    return;
  }
  const std::string probetext = std::string("speed probe: ") + speedname(report);
  AdapterState& prior = states_[std::max(portindex(base_), 0)];
  const std::size_t size = attempts_.size();
  std::size_t closing = size;
  if (probed) {
    closing = 0;
    if (prior == AdapterState::answering) {
      std::size_t firstfail = 0;
      while (firstfail < size && attempts_[firstfail] == Check::passed) ++firstfail;
      closing = std::min<std::size_t>({firstfail < size ? firstfail + 1 : size, 3, size});
      if (closing == size) closing = 0;
    } else if (size > 3) {
      closing = size - 3;
    }
  }
  auto outcome = [&](Check last, std::size_t count) {
    if (last == Check::passed) return "answers time slots after " + attempts(count);
    // The adapter made the slot, but something holds the bus low.
    if (last == Check::readzero) return "its check slot reads 0 after " + attempts(count);
    return std::string(prior == AdapterState::answering ? "stops answering after " : "no answer after ") +
           attempts(count);
  };
  if (closing > 0) {
    const Check last = attempts_[closing - 1];
    emit(last == Check::passed ? "adapter close: still answers time slots after " + attempts(closing)
                               : "adapter close: " + outcome(last, closing));
    prior = last == Check::passed ? AdapterState::answering : AdapterState::silent;
  }
  if (closing < size) {
    std::string text = "adapter open: " + outcome(attempts_[size - 1], size - closing);
    if (probed) text += "; " + probetext;
    emit(text);
  }
  prior = attempts_[size - 1] == Check::passed ? AdapterState::answering : AdapterState::silent;
  attempts_.clear();
}

void LinkDecoder::flush() {
  endreset();
  transactions_.end();
  endattempts(false, 0);
  endtoggles(toggles_.size());
}

}  // namespace trace
