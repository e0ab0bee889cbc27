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

}  // namespace
