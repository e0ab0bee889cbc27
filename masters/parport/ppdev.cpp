// SPDX-License-Identifier: MIT
#include "parport/ppdev.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace parport {

namespace {
class SystemPpdev final : public PpdevCalls {
 public:
  int open(const std::string& path) override {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    return fd >= 0 ? fd : -errno;
  }
  int ioctl(int fd, unsigned long request, void* argument) override {
    // No retry on EINTR: PPCLAIM sleeps while another driver holds the port, and
    // a signal then is the user's way out.
    return ::ioctl(fd, request, argument) >= 0 ? 0 : -errno;
  }
  void close(int fd) override { ::close(fd); }
};
}  // namespace

PpdevCalls& systemppdev() {
  static SystemPpdev calls;
  return calls;
}

}  // namespace parport
