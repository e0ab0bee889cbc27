// SPDX-License-Identifier: MIT
#include "parport/rawio.h"

#include <gtest/gtest.h>

#include "unprivileged.h"

namespace {

using parport::Rawio;

// Checks Rawio from both sides: a child without root must be refused with a one-line reason, and a
// process that is granted the ports reads the timer through them. The child's exit code is all the
// first check reports back.
TEST(Rawio, WithoutTheRightGivesOneLineThatSaysWhy) {
  if (!parport::testing::isroot()) GTEST_SKIP() << "needs root to start an unprivileged child";
  const int status = parport::testing::rununprivileged([] {
    const auto rawio = Rawio::open();
    if (rawio) return 1;
    const std::string& error = rawio.reason();
    if (error.find('\n') != std::string::npos) return 2;
#if ZEBKIT_HAVE_SYS_IO
    // Refused for want of the capability, or by a kernel without ioperm.
    const bool why = error.find("CAP_SYS_RAWIO") != std::string::npos || error.find("no ioperm") != std::string::npos;
    return error.find("I/O ports 378h-37Ah") != std::string::npos && why ? 0 : 3;
#else
    return error.find("x86 Linux") != std::string::npos ? 0 : 3;
#endif
  });
  EXPECT_EQ(status, 0);
}

TEST(Rawio, ServesTheTimerFromTheHostClock) {
  auto opened = Rawio::open();
  if (!opened) GTEST_SKIP() << opened.reason();
  const auto rawio = opened.take();
  rawio->out(0x43, 0x00);
  const int first = rawio->in(0x40) | rawio->in(0x40) << 8;
  rawio->spin(2049);  // 132 us: about 315 counts
  rawio->out(0x43, 0x00);
  const int second = rawio->in(0x40) | rawio->in(0x40) << 8;
  // The timer counts down, so the earlier reading is normally the larger. The mask covers a wrap
  // between the two: 100 then 65321 gives -65221, which masks to 315.
  EXPECT_GE((first - second) & 0xFFFF, 314);
}

}  // namespace
