// SPDX-License-Identifier: MIT
#include "sim/devices/device.h"

namespace sim {

Device::Device(const buslink::RomData& rom, bool overdrivecapable)
    : rom_(rom), overdrivecapable_(overdrivecapable) {}

bool Device::reset(Speed speed) {
  if (!attached_) return false;
  // A normal-speed reset is long enough for every device; an overdrive one only for those at it.
  if (speed == Speed::normal) speed_ = Speed::normal;
  else if (speed_ != Speed::overdrive) return false;
  if (phase_ == Phase::content) aborted();
  phase_ = Phase::romcommand;
  bitindex_ = 0;
  shift_ = 0;
  sending_.reset();
  return true;
}

void Device::startbyte() {
  bitindex_ = 0;
  shift_ = 0;
  sending_ = phase_ == Phase::content ? sendbyte() : std::nullopt;
}

bool Device::drive(Speed speed) {
  if (!takespart(speed)) return true;
  switch (phase_) {
    case Phase::idle:
    case Phase::romcommand:
    case Phase::match:
      return true;
    case Phase::search:
      if (searchstep_ == 0) return rombit(position_);
      if (searchstep_ == 1) return !rombit(position_);
      return true;
    case Phase::readrom:
      return rombit(position_);
    case Phase::content:
      if (mute_) return true;
      if (bitindex_ == 0) startbyte();
      return sending_ ? ((*sending_ >> bitindex_) & 1) != 0 : true;
  }
  return true;
}

void Device::observe(Speed speed, bool bus) {
  if (!takespart(speed)) return;
  switch (phase_) {
    case Phase::idle:
      return;
    case Phase::romcommand:
      if (bus) shift_ = static_cast<std::uint8_t>(shift_ | (1u << bitindex_));
      if (++bitindex_ == 8) romcommanddone(shift_);
      return;
    case Phase::search:
      if (searchstep_ < 2) {
        ++searchstep_;
        return;
      }
      searchstep_ = 0;
      followrom(bus);
      return;
    case Phase::match:
      followrom(bus);
      return;
    case Phase::readrom:
      if (++position_ == 64) startcontent();
      return;
    case Phase::content:
      if (mute_) return;
      if (bus) shift_ = static_cast<std::uint8_t>(shift_ | (1u << bitindex_));
      if (++bitindex_ == 8) {
        bitindex_ = 0;
        bytedone(shift_);
      }
      return;
  }
}

void Device::followrom(bool bus) {
  if (bus != rombit(position_)) phase_ = Phase::idle;
  else if (++position_ == 64) startcontent();
}

void Device::startcontent() {
  phase_ = Phase::content;
  bitindex_ = 0;
  selected();
}

void Device::romcommanddone(std::uint8_t command) {
  position_ = 0;
  searchstep_ = 0;
  bitindex_ = 0;
  switch (command) {
    case romsearch:
      phase_ = Phase::search;
      return;
    case rommatch:
      phase_ = Phase::match;
      return;
    case romread:
      phase_ = Phase::readrom;
      return;
    case romoverdrive:
      if (overdrivecapable_) speed_ = Speed::overdrive;
      [[fallthrough]];
    case romskip:
      startcontent();
      return;
    default:
      phase_ = Phase::idle;
      return;
  }
}

void Device::setattached(bool attached) {
  if (attached_ && !attached) {
    if (phase_ == Phase::content) aborted();
    phase_ = Phase::idle;
    speed_ = Speed::normal;
  }
  attached_ = attached;
}

bool Device::takechanged() {
  const bool was = changed_;
  changed_ = false;
  return was;
}


}  // namespace sim
