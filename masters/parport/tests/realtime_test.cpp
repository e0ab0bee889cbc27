// SPDX-License-Identifier: MIT
#include "parport/realtime.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include "unprivileged.h"

namespace {

using parport::RealTime;

// Checks what a RealTime object does to the scheduling policy: FIFO while it lives, the former
// policy once it is gone, an ordinary one in a child forked meanwhile, and no change where the
// right is missing. The first two tests skip when scheduled() is false; the last drops root in a
// child first.
TEST(RealTime, RunsFifoWhileHeldAndGivesThePolicyBack) {
  const int before = sched_getscheduler(0);
  {
    RealTime realtime;
    if (!realtime.scheduled()) GTEST_SKIP() << "this process may not take a real-time policy";
    // The kernel reports the reset-on-fork flag ORed into the policy, so it is masked off before
    // comparing.
    EXPECT_EQ(sched_getscheduler(0) & ~SCHED_RESET_ON_FORK, SCHED_FIFO);
    sched_param param{};
    sched_getparam(0, &param);
    EXPECT_EQ(param.sched_priority, RealTime::priority);
  }
  EXPECT_EQ(sched_getscheduler(0), before);
}

TEST(RealTime, AChildStartedMeanwhileRunsUnderTheOrdinaryPolicy) {
  RealTime realtime;
  if (!realtime.scheduled()) GTEST_SKIP() << "this process may not take a real-time policy";
  // A program the library's user starts (a shell, an editor) must not spin at real-time priority.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // _exit leaves without running the exit handlers copied from the test process.
  if (child == 0) _exit((sched_getscheduler(0) & ~SCHED_RESET_ON_FORK) == SCHED_OTHER ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child inherited the real-time policy";
}

TEST(RealTime, WithoutTheRightFallsBackSilently) {
  if (!parport::testing::isroot()) GTEST_SKIP() << "needs root to start an unprivileged child";
  const int status = parport::testing::rununprivileged([] {
    const int before = sched_getscheduler(0);
    RealTime realtime;
    if (realtime.scheduled()) return 1;
    return sched_getscheduler(0) == before ? 0 : 2;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
