// SPDX-License-Identifier: MIT
// The latency settings a port is read for, on a made-up sysfs tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "serial/latency.h"

namespace {

namespace fs = std::filesystem;

struct Sysfs {
  Sysfs() : root(fs::temp_directory_path() / ("serial-sysfs-" + std::to_string(::getpid()))) {}
  ~Sysfs() { fs::remove_all(root); }
  void set(const std::string& relative, const std::string& value) {
    fs::create_directories((root / relative).parent_path());
    std::ofstream(root / relative) << value << "\n";
  }
  fs::path root;
};

TEST(SerialLatency, NamesEachCostlySettingWithItsFix) {
  Sysfs sys;
  sys.set("class/tty/ttyUSB0/device/latency_timer", "16");
  sys.set("class/tty/ttyS1/rx_trig_bytes", "14");
  sys.set("class/tty/ttyS2/rx_trig_bytes", "1");
  sys.set("class/tty/ttyUSB3/device/latency_timer", "1");

  const auto usb = serial::latencyadvice("/dev/ttyUSB0", sys.root.string());
  ASSERT_EQ(usb.size(), 1u);
  EXPECT_NE(usb[0].find("/dev/ttyUSB0 holds input back for up to 16 ms"), std::string::npos) << usb[0];
  EXPECT_NE(usb[0].find("echo 1 > /sys/bus/usb-serial/devices/ttyUSB0/latency_timer"), std::string::npos) << usb[0];

  const auto uart = serial::latencyadvice("/dev/ttyS1", sys.root.string());
  ASSERT_EQ(uart.size(), 1u);
  EXPECT_NE(uart[0].find("only at 14 bytes"), std::string::npos) << uart[0];
  EXPECT_NE(uart[0].find("echo 1 > /sys/class/tty/ttyS1/rx_trig_bytes"), std::string::npos) << uart[0];

  // Already at their fastest, or no such attribute (a pseudo-terminal): nothing to say.
  EXPECT_TRUE(serial::latencyadvice("/dev/ttyS2", sys.root.string()).empty());
  EXPECT_TRUE(serial::latencyadvice("/dev/ttyUSB3", sys.root.string()).empty());
  EXPECT_TRUE(serial::latencyadvice("/dev/pts/4", sys.root.string()).empty());
}

// The timer at 1 ms for the port's run and back after; one it cannot write stays as it
// is, and the advice says how to set it by hand.
TEST(SerialLatency, TheTimerIsOneMillisecondWhileThePortIsOpen) {
  Sysfs sys;
  sys.set("class/tty/ttyUSB0/device/latency_timer", "16");
  const auto timer = [&](const std::string& name) {
    std::ifstream file(sys.root / ("class/tty/" + name + "/device/latency_timer"));
    long value = -1;
    file >> value;
    return value;
  };
  {
    serial::LatencyTimer low("/dev/ttyUSB0", sys.root.string());
    EXPECT_TRUE(low.lowered());
    EXPECT_EQ(timer("ttyUSB0"), 1);
    EXPECT_TRUE(serial::latencyadvice("/dev/ttyUSB0", sys.root.string()).empty());
  }
  EXPECT_EQ(timer("ttyUSB0"), 16);

  // A read-only attribute, as the timer is to a user without the udev rule (even root
  // cannot write this one).
  const fs::path readonly = "/sys/devices/system/cpu/kernel_max";
  if (!fs::exists(readonly)) GTEST_SKIP() << "no " << readonly;
  fs::create_directories(sys.root / "class/tty/ttyUSB1/device");
  fs::create_symlink(readonly, sys.root / "class/tty/ttyUSB1/device/latency_timer");
  const long before = timer("ttyUSB1");
  ASSERT_GT(before, 1);
  {
    serial::LatencyTimer low("/dev/ttyUSB1", sys.root.string());
    EXPECT_FALSE(low.lowered());
    const auto advice = serial::latencyadvice("/dev/ttyUSB1", sys.root.string());
    ASSERT_EQ(advice.size(), 1u);
    EXPECT_NE(advice[0].find("cannot be set from here"), std::string::npos) << advice[0];
    EXPECT_NE(advice[0].find("udev rule"), std::string::npos) << advice[0];
  }
  EXPECT_EQ(timer("ttyUSB1"), before);
}

}  // namespace
