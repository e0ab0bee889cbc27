// SPDX-License-Identifier: MIT
// A port for tests of what runs over Port alone: another master, here made of a port of
// another link, with no speed switch of its own.
#pragma once

#include "zebkit/buslink/port.h"

namespace buslink::testing {

class ForwardPort final : public Port {
 public:
  explicit ForwardPort(Port& to) : to_(to) {}
  Status open() override { return to_.open(); }
  Status close() override { return to_.close(); }
  Status quickclose() override { return to_.quickclose(); }
  Status reset() override { return to_.reset(); }
  Slot bitslot(std::uint8_t bit) override {
    ++slots;
    return to_.bitslot(bit);
  }
  bool canswitchspeed() const override { return false; }
  Status setspeed(Speed speed) override { return speed == Speed::normal ? Status::ok : Status::unsupported; }
  Speed speed() const override { return Speed::normal; }

  // Bit slots made so far.
  int slots = 0;

 private:
  Port& to_;
};

}  // namespace buslink::testing
