// SPDX-License-Identifier: MIT
// The port settings that hold echoes back: every bus byte waits for its echo, so a port
// that delivers input late slows every slot.
#pragma once

#include <string>
#include <vector>

namespace serial {

// Asks the driver for low latency (a USB adapter's latency timer then drops to 1 ms);
// ports that have no such setting are left as they are.
void asklowlatency(int fd);

// A USB adapter's latency timer (how long its chip holds what it received) at 1 ms while
// the object lives, and back at what it was after: the chip's default of 16 ms would cost
// every bus byte's echo that long. Left as it is where it cannot be written (no
// permission), which latencyadvice then tells.
class LatencyTimer {
 public:
  explicit LatencyTimer(const std::string& device, const std::string& sysroot = "/sys");
  ~LatencyTimer();
  LatencyTimer(const LatencyTimer&) = delete;
  LatencyTimer& operator=(const LatencyTimer&) = delete;
  // Whether it was lowered here (and will be put back).
  bool lowered() const { return saved_ > 1; }

 private:
  std::string path_;
  long saved_ = -1;
};

// One line for each setting of DEVICE that still costs latency, with its fix: a 16550's
// receive-FIFO trigger above 1 byte, a USB adapter's latency timer above 1 ms. Read from
// the kernel's attributes under `sysroot`; none where the port has no such attribute.
std::vector<std::string> latencyadvice(const std::string& device, const std::string& sysroot = "/sys");

}  // namespace serial
