// SPDX-License-Identifier: MIT
#include "fakeport.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace buslink::testing {

namespace {
std::string hex2(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", value & 0xFF);
  return text;
}
}  // namespace

// The access is recorded before it is passed on or answered, with value 0, so the log shows that a
// read happened but not what it returned.
std::uint8_t FakePort::in(std::uint16_t address) {
  events_.push_back({'i', address, 0});
  if (inner_ != nullptr) return inner_->in(address);
  if (address == 0x40) {
    // A latched count comes out low byte first: 1000 (0x03E8) reads as E8, then 03, and a third
    // read without a new latch gives E8 again.
    const std::uint8_t byte = highnext_ ? static_cast<std::uint8_t>(latched_ >> 8) : static_cast<std::uint8_t>(latched_);
    highnext_ = !highnext_;
    return byte;
  }
  // The low two bits pick the register whatever the port's base, so 0x379 and 0x279 both read
  // status. The timer has to be handled first, since 0x40 & 3 is 0.
  switch (address & 3) {
    case 1: {
      if (statuses.empty()) return statusafter;
      const std::uint8_t value = statuses.front();
      statuses.pop_front();
      return value;
    }
    case 2:
      return controlvalue;
    default:
      return 0xFF;
  }
}

void FakePort::out(std::uint16_t address, std::uint8_t value) {
  events_.push_back({'o', address, value});
  if (inner_ != nullptr) {
    inner_->out(address, value);
    return;
  }
  if (address == 0x43 && value == 0x00) {
    // With the script used up the previous count stays latched, so later latches repeat it and
    // show a timer that stands still.
    if (!timervalues.empty()) {
      latched_ = timervalues.front();
      timervalues.pop_front();
    }
    // Every latch starts again at the low byte, even after an odd number of reads.
    highnext_ = false;
  }
}

void FakePort::expectscriptsread() {
  if (!statuses.empty()) ADD_FAILURE() << statuses.size() << " scripted status values were never read";
  if (!timervalues.empty()) ADD_FAILURE() << timervalues.size() << " scripted timer values were never latched";
  // Dropping the leftovers keeps the destructor's own call from reporting them a second time.
  statuses.clear();
  timervalues.clear();
}

bool FakePort::interruptsenabled() { return inner_ != nullptr ? inner_->interruptsenabled() : enabled; }

void FakePort::maskinterrupts() {
  events_.push_back({'m', 0, 0});
  if (inner_ != nullptr) inner_->maskinterrupts();
  enabled = false;
}

void FakePort::unmaskinterrupts() {
  events_.push_back({'u', 0, 0});
  if (inner_ != nullptr) inner_->unmaskinterrupts();
  enabled = true;
}

void FakePort::spin(std::uint64_t iterations) {
  events_.push_back({'s', 0, iterations});
  if (inner_ != nullptr) inner_->spin(iterations);
}

// Adjacent spins are summed and become one token when another access or the end follows. With unit
// 2, spins of 4 and 20 give "W12"; a remainder is dropped, and unit 0 shows raw iterations.
std::vector<std::string> FakePort::log(std::uint16_t unit) const {
  std::vector<std::string> tokens;
  std::uint64_t spun = 0;
  auto flush = [&] {
    if (spun == 0) return;
    tokens.push_back("W" + std::to_string(unit != 0 ? spun / unit : spun));
    spun = 0;
  };
  for (const Event& event : events_) {
    if (event.kind == 's') {
      spun += event.value;
      continue;
    }
    flush();
    switch (event.kind) {
      case 'm':
        tokens.push_back("mask");
        break;
      case 'u':
        tokens.push_back("unmask");
        break;
      case 'i':
        if (event.address == 0x40) tokens.push_back("T?");
        else tokens.push_back((event.address & 3) == 1 ? "S?" : (event.address & 3) == 2 ? "C?" : "D?");
        break;
      default:
        if (event.address == 0x43) tokens.push_back("T=" + hex2(event.value));
        else tokens.push_back(std::string((event.address & 3) == 2 ? "C=" : "D=") + hex2(event.value));
        break;
    }
  }
  // A run of spins at the very end has no later access to flush it.
  flush();
  return tokens;
}

int FakePort::statusreads() const {
  int count = 0;
  for (const Event& event : events_)
    if (event.kind == 'i' && event.address != 0x40 && (event.address & 3) == 1) ++count;
  return count;
}

int FakePort::datawrites(std::uint8_t value) const {
  int count = 0;
  for (const Event& event : events_)
    if (event.kind == 'o' && event.address != 0x43 && (event.address & 3) == 0 && event.value == value) ++count;
  return count;
}

}  // namespace buslink::testing

namespace buslink::testing {

std::set<std::uint16_t> FakePort::portaddresses() const {
  std::set<std::uint16_t> addresses;
  for (const Event& event : events_)
    if ((event.kind == 'i' || event.kind == 'o') && event.address != 0x40 && event.address != 0x43)
      addresses.insert(event.address);
  return addresses;
}

// Unlike in the log, neighbouring spins stay separate and a spin of 0 iterations is kept.
std::vector<std::uint64_t> FakePort::spins() const {
  std::vector<std::uint64_t> iterations;
  for (const Event& event : events_)
    if (event.kind == 's') iterations.push_back(event.value);
  return iterations;
}

}  // namespace buslink::testing
