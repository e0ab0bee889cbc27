// SPDX-License-Identifier: MIT
// The system calls through which the parport backend reaches a ppdev device,
// behind a seam so that tests can see what would reach the port.
#pragma once

#include <string>

namespace parport {

class PpdevCalls {
 public:
  virtual ~PpdevCalls() = default;
  // A descriptor, or -errno.
  virtual int open(const std::string& path) = 0;
  // 0, or -errno.
  virtual int ioctl(int fd, unsigned long request, void* argument) = 0;
  virtual void close(int fd) = 0;
};

// open(2), ioctl(2) and close(2).
PpdevCalls& systemppdev();

}  // namespace parport
