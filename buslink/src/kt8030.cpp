// SPDX-License-Identifier: MIT
// The KT8030's adapter cycles on the parallel port's three registers.
#include "zebkit/buslink/kt8030.h"

#include "boundary/adapter.h"

namespace buslink {

using namespace adapter;

namespace {
// A read slot lasts 70 us at normal speed and 10 us at overdrive: an adapter in bus
// operation ends one long before this many reads (about a millisecond of 4-unit waits).
constexpr std::uint16_t quickpolls = 128;
}  // namespace

void Kt8030Port::data(std::uint8_t pattern) { platform_->out(base_ + dataoffset, pattern); }

void Kt8030Port::control(std::uint8_t value) { platform_->out(base_ + controloffset, value); }

std::uint8_t Kt8030Port::readrelease() { return releasevalue(platform_->in(base_ + controloffset)); }

std::uint8_t Kt8030Port::sample() { return responsehigh(platform_->in(base_ + statusoffset)) ? 1 : 0; }

// Reads until the response is `wanted`; `count` is shared by the waits of one cycle.
void Kt8030Port::waitfor(std::uint8_t wanted, std::uint16_t& count, std::uint16_t polls) {
  while (sample() != wanted) {
    if (count >= polls) {
      ++count;
      return;
    }
    ++count;
    delays_->units(4);
  }
}

std::uint8_t Kt8030Port::slotcycle(std::uint8_t pattern, std::uint16_t polls) {
  Platform& p = *platform_;
  Delays& d = *delays_;
  std::uint16_t count = 0;
  p.maskinterrupts();
  data(leadin);
  d.units(2);
  data(pattern);
  const std::uint8_t release = readrelease();
  control(triggervalue(release));
  waitfor(0, count, polls);
  p.unmaskinterrupts();
  d.units(4);
  data(writeone);
  waitfor(1, count, polls);
  data(writezero);
  d.units(4);
  std::uint8_t result = sample();
  if (pattern == resetslot && result == 1) {
    // A late presence answer: look once more after the reset has had time.
    d.units(400);
    data(writeone);
    d.units(4);
    data(writezero);
    d.units(4);
    result = sample();
  }
  control(release);
  data(idle);
  d.units(12);
  timeout_ = count >= polls;
  return result;
}

std::uint8_t Kt8030Port::speedtoggle() {
  Platform& p = *platform_;
  p.maskinterrupts();
  data(leadin);
  delays_->units(2);
  data(speedcmd);
  const std::uint8_t release = readrelease();
  control(triggervalue(release));
  delays_->units(8);
  const std::uint8_t report = sample();
  delays_->units(8);
  control(release);
  data(idle);
  delays_->units(8);
  p.unmaskinterrupts();
  speed_ = report ? Speed::overdrive : Speed::normal;
  return report;
}

std::uint8_t Kt8030Port::speedprobe() {
  Platform& p = *platform_;
  data(leadin);
  delays_->units(2);
  data(writeone);
  delays_->units(2);
  const std::uint8_t release = readrelease();
  p.maskinterrupts();
  control(triggervalue(release));
  delays_->units(16);
  const std::uint8_t report = sample();
  p.unmaskinterrupts();
  data(writeone);
  std::uint16_t count = 0;
  waitfor(1, count, pollgiveup);
  data(writezero);
  delays_->units(4);
  (void)p.in(base_ + statusoffset);
  control(release);
  data(idle);
  delays_->units(5);
  speed_ = report ? Speed::overdrive : Speed::normal;
  return report;
}

void Kt8030Port::modeswitch() {
  for (int i = 0; i < 4; ++i) (void)speedtoggle();
  delays_->thousands(20);
}

bool Kt8030Port::answercheck() {
  (void)slotcycle(resetslot);
  const std::uint8_t answer = slotcycle(writeone);
  return answer == 1 && !timeout_;
}

Status Kt8030Port::open() {
  bool answered = false;
  for (int attempt = 0; attempt < 3 && !answered; ++attempt) {
    modeswitch();
    answered = answercheck();
  }
  if (speedprobe()) (void)setspeed(Speed::normal);
  return answered ? Status::ok : Status::noanswer;
}

Status Kt8030Port::close() {
  bool stopped = false;
  for (int attempt = 0; attempt < 3 && !stopped; ++attempt) {
    modeswitch();
    stopped = !answercheck();
  }
  return stopped ? Status::ok : Status::noanswer;
}

Status Kt8030Port::quickclose() {
  // Four toggles leave bus operation at once; an adapter that still ends a read slot did
  // not take them, and the full close sees to it.
  for (int i = 0; i < 4; ++i) (void)speedtoggle();
  (void)slotcycle(writeone, quickpolls);
  return timeout_ ? Status::ok : close();
}

Status Kt8030Port::reset() {
  (void)slotcycle(resetslot);
  // A presence seen counts, even in a slot the adapter ended late.
  if (slotcycle(resetslot) == 0) return Status::ok;
  return timeout_ ? Status::timedout : Status::nopresence;
}

Slot Kt8030Port::bitslot(std::uint8_t bit) {
  const std::uint8_t read = slotcycle(bit != 0 ? writeone : writezero);
  return {read, timeout_ ? Status::timedout : Status::ok};
}

std::uint8_t Kt8030Port::byteslot(std::uint8_t value, Status* status) {
  std::uint8_t result = 0;
  bool late = false;
  for (int i = 0; i < 8; ++i) {
    result = static_cast<std::uint8_t>(result >> 1);
    if (slotcycle((value >> i) & 1 ? writeone : writezero)) result |= 0x80;
    late = late || timeout_;
  }
  if (status != nullptr) *status = late ? Status::timedout : Status::ok;
  return result;
}

SearchStep Kt8030Port::searchstep(std::uint8_t preferred) {
  const std::uint8_t x = slotcycle(writeone);
  bool late = timeout_;
  const std::uint8_t y = slotcycle(writeone);
  late = late || timeout_;
  const std::uint8_t direction = searchdirection(x, y, preferred);
  (void)slotcycle(direction ? writeone : writezero);
  late = late || timeout_;
  return {x, y, direction, late ? Status::timedout : Status::ok};
}

Status Kt8030Port::setspeed(Speed speed) {
  const std::uint8_t wanted = speed == Speed::overdrive ? 1 : 0;
  if (speedtoggle() != wanted) (void)speedtoggle();
  return speed_ == speed ? Status::ok : Status::noanswer;
}

}  // namespace buslink
