// SPDX-License-Identifier: MIT
// A clock for the host timing that moves only when read.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>

#include "parport/hosttime.h"

namespace parport::testing {

class FakeClock final : public Clock {
 public:
  explicit FakeClock(std::int64_t perread = 0) : perread_(perread) {}
  std::int64_t now() override {
    const std::int64_t t = time_;
    time_ += perread_;
    if (auto jump = jumps_.find(++reads_); jump != jumps_.end()) time_ += jump->second;
    return t;
  }
  // Wakes `wakelate` ns after the deadline (before it, when negative: a cut-short sleep).
  void sleepuntil(std::int64_t ns) override {
    ++sleeps_;
    time_ = std::max(time_, ns + wakelate_);
  }
  void setwakelate(std::int64_t ns) { wakelate_ = ns; }
  int sleeps() const { return sleeps_; }
  std::int64_t time() const { return time_; }
  std::uint64_t reads() const { return reads_; }
  void advance(std::int64_t ns) { time_ += ns; }
  // The process is off the CPU for `ns` right after read number `read`.
  void jumpafter(std::uint64_t read, std::int64_t ns) { jumps_[read] = ns; }

 private:
  std::int64_t perread_;
  std::int64_t time_ = 1'000'000'000;
  std::uint64_t reads_ = 0;
  std::int64_t wakelate_ = 0;
  int sleeps_ = 0;
  std::map<std::uint64_t, std::int64_t> jumps_;
};

}  // namespace parport::testing
