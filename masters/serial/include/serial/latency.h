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

// One line for each setting of DEVICE that still costs latency, with its fix: a 16550's
// receive-FIFO trigger above 1 byte, a USB adapter's latency timer above 1 ms. Read from
// the kernel's attributes under `sysroot`; none where the port has no such attribute.
std::vector<std::string> latencyadvice(const std::string& device, const std::string& sysroot = "/sys");

}  // namespace serial
