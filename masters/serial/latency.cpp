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
  // Extracting from text that is not a number sets value to 0, so the failure has to return -1
  // itself.
  if (!(file >> value)) return -1;
  return value;
}

// The kernel's name of the port behind DEVICE (ttyUSB0 for /dev/serial/by-id/...).
std::string kernelname(const std::string& device) {
  char resolved[PATH_MAX];
  // Where the path cannot be resolved, the name as given still yields a last component.
  const std::string path = ::realpath(device.c_str(), resolved) != nullptr ? resolved : device;
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writes `value` to a kernel attribute; false when it cannot be written.
bool writenumber(const std::string& path, long value) {
  std::ofstream file(path);
  if (!file) return false;
  file << value << "\n";
  // The stream buffers, so a refusal by the kernel shows only once the text is flushed; the state
  // is tested after that.
  file.flush();
  return static_cast<bool>(file);
}

// Empty for a name that would not lead to an entry of its own under class/tty; the constructor
// then touches nothing.
std::string timerpath(const std::string& device, const std::string& sysroot) {
  const std::string name = kernelname(device);
  if (name.empty() || name == "." || name == "..") return {};
  return sysroot + "/class/tty/" + name + "/device/latency_timer";
}

}  // namespace

LatencyTimer::LatencyTimer(const std::string& device, const std::string& sysroot)
    : path_(timerpath(device, sysroot)) {
  if (path_.empty()) return;
  const long timer = readnumber(path_);
  // saved_ is set only when the 1 reads back, as it alone decides whether the destructor writes. A
  // timer of 16 is lowered and saved_ becomes 16; a timer of 1, or a missing one (-1), leaves
  // saved_ at -1.
  if (timer > 1 && writenumber(path_, 1) && readnumber(path_) == 1) saved_ = timer;
}

LatencyTimer::~LatencyTimer() {
  // A failed write is ignored: the adapter may be gone by now, and a destructor has nobody to
  // tell.
  if (lowered()) (void)writenumber(path_, saved_);
}

void asklowlatency(int fd) {
  serial_struct info{};
  // The settings are read first and written back with one flag added, so the others stay as the
  // driver had them.
  if (::ioctl(fd, TIOCGSERIAL, &info) != 0) return;
  if ((info.flags & ASYNC_LOW_LATENCY) != 0) return;
  info.flags |= ASYNC_LOW_LATENCY;
  (void)::ioctl(fd, TIOCSSERIAL, &info);
}

// SerialPort::opendevice calls this after it has built the LatencyTimer, so a timer that could be
// lowered reads 1 here and gives no line. A missing attribute reads as -1 and gives none either.
std::vector<std::string> latencyadvice(const std::string& device, const std::string& sysroot) {
  std::vector<std::string> advice;
  const std::string name = kernelname(device);
  if (name.empty() || name == "." || name == "..") return advice;
  const std::string tty = sysroot + "/class/tty/" + name;
  const long timer = readnumber(tty + "/device/latency_timer");
  if (timer > 1)
    advice.push_back("serial: " + device + " holds input back for up to " + std::to_string(timer) +
                     " ms (its USB latency timer), which every bus byte waits for, and it cannot be set from here; "
                     "echo 1 > /sys/bus/usb-serial/devices/" + name +
                     "/latency_timer (as root) makes it 1 ms, a udev rule (see the manual's serial page) for good");
  const long trigger = readnumber(tty + "/rx_trig_bytes");
  if (trigger > 1)
    advice.push_back("serial: " + device + " passes input on only at " + std::to_string(trigger) +
                     " bytes in its receive FIFO or after a pause, which every bus byte waits for; "
                     "echo 1 > /sys/class/tty/" + name + "/rx_trig_bytes (as root) passes each byte at once");
  return advice;
}

}  // namespace serial
