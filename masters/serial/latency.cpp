// SPDX-License-Identifier: MIT
#include "serial/latency.h"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <linux/serial.h>
#include <sys/ioctl.h>

namespace serial {

namespace {

// The attribute's number, or -1 when it is missing or not a number.
long readnumber(const std::string& path) {
  std::ifstream file(path);
  long value = -1;
  if (!(file >> value)) return -1;
  return value;
}

// The kernel's name of the port behind DEVICE (ttyUSB0 for /dev/serial/by-id/...).
std::string kernelname(const std::string& device) {
  char resolved[PATH_MAX];
  const std::string path = ::realpath(device.c_str(), resolved) != nullptr ? resolved : device;
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void asklowlatency(int fd) {
  serial_struct info{};
  if (::ioctl(fd, TIOCGSERIAL, &info) != 0) return;
  if ((info.flags & ASYNC_LOW_LATENCY) != 0) return;
  info.flags |= ASYNC_LOW_LATENCY;
  (void)::ioctl(fd, TIOCSSERIAL, &info);
}

std::vector<std::string> latencyadvice(const std::string& device, const std::string& sysroot) {
  std::vector<std::string> advice;
  const std::string name = kernelname(device);
  if (name.empty() || name == "." || name == "..") return advice;
  const std::string tty = sysroot + "/class/tty/" + name;
  const long timer = readnumber(tty + "/device/latency_timer");
  if (timer > 1)
    advice.push_back("serial: " + device + " holds input back for up to " + std::to_string(timer) +
                     " ms (its USB latency timer), which every bus byte waits for; "
                     "echo 1 > /sys/bus/usb-serial/devices/" + name + "/latency_timer (as root) makes it 1 ms");
  const long trigger = readnumber(tty + "/rx_trig_bytes");
  if (trigger > 1)
    advice.push_back("serial: " + device + " passes input on only at " + std::to_string(trigger) +
                     " bytes in its receive FIFO or after a pause, which every bus byte waits for; "
                     "echo 1 > /sys/class/tty/" + name + "/rx_trig_bytes (as root) passes each byte at once");
  return advice;
}

}  // namespace serial
