// SPDX-License-Identifier: MIT
// A platform for tests of the library: records every access in order, answers
// status and timer reads from scripts, and may pass everything on to a real platform.
#pragma once

#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "zebkit/buslink/platform.h"

namespace buslink::testing {

class FakePort final : public Platform {
 public:
  // Status values that the library's response test reads as high and low.
  static constexpr std::uint8_t high = 0x07;
  static constexpr std::uint8_t low = 0x87;

  FakePort() = default;
  explicit FakePort(Platform& inner) : inner_(&inner) {}
  // A scripted value still unread is a failure of the running test: the library made
  // fewer reads than the test said it would.
  ~FakePort() override { expectscriptsread(); }
  FakePort(const FakePort&) = delete;
  FakePort& operator=(const FakePort&) = delete;
  // Fails the running test for each script with values left, and drops them.
  void expectscriptsread();

  std::uint8_t in(std::uint16_t address) override;
  void out(std::uint16_t address, std::uint8_t value) override;
  bool interruptsenabled() override;
  void maskinterrupts() override;
  void unmaskinterrupts() override;
  void spin(std::uint64_t iterations) override;

  // Without an inner platform: status reads take these in turn, then `statusafter`.
  std::deque<std::uint8_t> statuses;
  std::uint8_t statusafter = high;
  std::uint8_t controlvalue = 0xCC;
  // Counter-0 values handed out by latched reads, one per latch.
  std::deque<std::uint16_t> timervalues;
  bool enabled = true;

  // The accesses so far, one token each: "D=EC" data write, "C=0E" control write,
  // "C?" control read, "S?" status read, "T=00" timer command, "T?" timer read,
  // "mask", "unmask", and "W<n>" for runs of spins that add up to n units of `unit` iterations.
  std::vector<std::string> log(std::uint16_t unit) const;
  void clearlog() { events_.clear(); }
  // Status reads logged so far.
  int statusreads() const;
  // Parallel-port addresses touched so far (the timer's excluded).
  std::set<std::uint16_t> portaddresses() const;
  // Writes of `value` to the data register so far.
  int datawrites(std::uint8_t value) const;
  // The iterations of each spin call so far, in order.
  std::vector<std::uint64_t> spins() const;

 private:
  struct Event {
    char kind;  // 'i' in, 'o' out, 's' spin, 'm' mask, 'u' unmask
    std::uint16_t address;
    std::uint64_t value;
  };
  std::vector<Event> events_;
  Platform* inner_ = nullptr;
  std::uint16_t latched_ = 0;
  bool highnext_ = false;
};

}  // namespace buslink::testing
