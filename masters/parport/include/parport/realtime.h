// SPDX-License-Identifier: MIT
// Real-time scheduling for the time a hardware adapter is open.
#pragma once

#include <sched.h>

namespace parport {

// Takes a real-time policy and locks memory where the process may (root,
// CAP_SYS_NICE or an RLIMIT_RTPRIO; RLIMIT_MEMLOCK for the lock), and gives both
// back when it ends. Where the process may not, it does nothing and says nothing.
class RealTime final {
 public:
  RealTime();
  ~RealTime();
  RealTime(const RealTime&) = delete;
  RealTime& operator=(const RealTime&) = delete;

  bool scheduled() const { return scheduled_; }
  bool locked() const { return locked_; }

  // Below the kernel's interrupt threads (50), above every ordinary process.
  static constexpr int priority = 10;

 private:
  bool scheduled_ = false;
  bool locked_ = false;
  int oldpolicy_ = SCHED_OTHER;
  sched_param oldparam_{};
};

}  // namespace parport
