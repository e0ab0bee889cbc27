// SPDX-License-Identifier: MIT
#include "parport/realtime.h"

#include <sys/mman.h>

namespace parport {

RealTime::RealTime() {
  oldpolicy_ = sched_getscheduler(0);
  const int kind = oldpolicy_ & ~SCHED_RESET_ON_FORK;
  if (oldpolicy_ >= 0 && sched_getparam(0, &oldparam_) == 0 && kind != SCHED_FIFO && kind != SCHED_RR) {
    sched_param param{};
    param.sched_priority = priority;
    // A child the program might start should not inherit the policy.
    scheduled_ = sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0;
  }
  // MCL_ONFAULT locks pages as they are touched instead of faulting in every
  // mapping at once, which would be the whole shadow memory under a sanitizer.
  locked_ = mlockall(MCL_CURRENT | MCL_FUTURE | MCL_ONFAULT) == 0;
}

RealTime::~RealTime() {
  if (locked_) munlockall();
  if (scheduled_) sched_setscheduler(0, oldpolicy_, &oldparam_);
}

}  // namespace parport
