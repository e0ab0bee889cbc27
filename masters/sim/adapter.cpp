// SPDX-License-Identifier: MIT
#include "sim/adapter.h"

#include "boundary/adapter.h"

namespace sim {

using namespace buslink::adapter;

// Puts back the power-on state, but cycles_, slotcycles_ and timingfaults_ are not touched, so the
// counts run on across a reset.
void Adapter::reset() {
  busoperation_ = false;
  speed_ = Speed::normal;
  togglerun_ = 0;
  data_ = 0xFF;
  control_ = 0x0C;
  leadinat_ = 0;
  armed_ = false;
  triggered_ = false;
  cycle_ = 0;
  slotactive_ = false;
  slotend_ = 0;
  zeroat_ = 0;
  result_ = true;
}

void Adapter::writedata(std::uint8_t value, std::int64_t now) {
  // The lead-in is timed from the first write of leadin; writing it again does not restart the
  // clock. Leaving it arms the next trigger if it was held for at least leadinminns.
  if (value == leadin && data_ != leadin) {
    leadinat_ = now;
    armed_ = false;
  } else if (data_ == leadin && value != leadin) {
    armed_ = now - leadinat_ >= leadinminns;
  }
  if (value == writezero && data_ != writezero) zeroat_ = now;
  data_ = value;
}

void Adapter::writecontrol(std::uint8_t value, std::int64_t now) {
  const bool was = (control_ & triggerbit) != 0;
  control_ = value;
  const bool is = (value & triggerbit) != 0;
  if (!was && is) trigger(now);
  if (was && !is) triggered_ = false;
}

std::int64_t Adapter::slotlength(std::uint8_t pattern) const {
  const bool reset = pattern == resetslot;
  if (speed_ == Speed::overdrive) return reset ? overdriveresetns : overdrivebitns;
  return reset ? normalresetns : normalbitns;
}

void Adapter::trigger(std::int64_t now) {
  if (stopped()) return;
  ++cycles_;
  if (!armed_) {
    // The adapter did not see the cycle start: it ignores the trigger.
    ++timingfaults_;
    return;
  }
  // One lead-in pays for one trigger, so the next cycle needs a new one.
  armed_ = false;
  triggered_ = true;
  cycle_ = data_;
  if (data_ == speedcmd) {
    speed_ = speed_ == Speed::normal ? Speed::overdrive : Speed::normal;
    // Four speedcmd cycles in a row toggle bus operation. The speed flips each time too, so after
    // four it is back where it began. Another armed cycle in between restarts the run at 0.
    if (++togglerun_ == 4) {
      togglerun_ = 0;
      busoperation_ = !busoperation_;
    }
    return;
  }
  togglerun_ = 0;
  if (!busoperation_) return;
  if (data_ != writeone && data_ != writezero && data_ != resetslot) return;
  ++slotcycles_;
  // result_ is the line level, so presence is stored inverted: a device that answers makes it
  // false, which reads as statuslow.
  if (data_ == resetslot) result_ = !bus_->reset(speed_);
  else result_ = bus_->slot(speed_, data_ == writeone);
  slotactive_ = true;
  slotend_ = now + slotlength(data_);
}

std::uint8_t Adapter::readstatus(std::int64_t now) const {
  if (!busoperation_ || stopped()) return statuspassthrough;
  // cycle_ holds the pattern latched at the trigger, so the new speed shows until the trigger bit
  // falls, whatever is written to data meanwhile.
  if (triggered_ && cycle_ == speedcmd) return speed_ == Speed::overdrive ? statushigh : statuslow;
  if (slotactive_ && now < slotend_) return statuslow;
  if (data_ == writeone) return statushigh;
  if (data_ == writezero) {
    // Until the result shows, the line stays as FFh left it.
    if (now - zeroat_ < resultdelayns) return statushigh;
    return result_ ? statushigh : statuslow;
  }
  return statushigh;
}

}  // namespace sim
