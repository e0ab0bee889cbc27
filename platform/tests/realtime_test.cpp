// SPDX-License-Identifier: MIT
#include "platform/realtime.h"

#include <gtest/gtest.h>
#include <sched.h>

#include "unprivileged.h"

namespace {

using platform::RealTime;

// Checks that RealTime holds SCHED_FIFO while the object lives and gives the earlier policy back,
// and that without the right it changes nothing. Each test skips when the process lacks the rights
// it needs.
TEST(RealTime, RunsFifoWhileHeldAndGivesThePolicyBack) {
  const int before = sched_getscheduler(0);
  {
    RealTime realtime;
    if (!realtime.scheduled()) GTEST_SKIP() << "this process may not take a real-time policy";
    // The policy may be reported with the reset-on-fork flag added.
    EXPECT_EQ(sched_getscheduler(0) & ~SCHED_RESET_ON_FORK, SCHED_FIFO);
    sched_param param{};
    sched_getparam(0, &param);
    EXPECT_EQ(param.sched_priority, RealTime::priority);
  }
  EXPECT_EQ(sched_getscheduler(0), before);
}

TEST(RealTime, WithoutTheRightFallsBackSilently) {
  if (!platform::testing::isroot()) GTEST_SKIP() << "needs root to start an unprivileged child";
  const int status = platform::testing::rununprivileged([] {
    const int before = sched_getscheduler(0);
    RealTime realtime;
    // 1 means the policy was granted after all, 2 that it changed regardless.
    if (realtime.scheduled()) return 1;
    return sched_getscheduler(0) == before ? 0 : 2;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
