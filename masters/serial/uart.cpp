// SPDX-License-Identifier: MIT
#include "serial/uart.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace serial {

namespace {

std::string openproblem(const std::string& device, int error) {
  switch (error) {
    // The usual first stumble: the user is not in the group that owns serial ports.
    case EACCES:
    case EPERM:
      return "serial: no permission on " + device + ", add the user to group dialout";
    case ENOENT:
    case ENXIO:
    case ENODEV:
      return "serial: no serial port " + device;
    // TIOCEXCL held by another program: two bus masters on one bus would garble each other.
    case EBUSY:
      return "serial: " + device + " is in use by another program";
    default:
      return "serial: cannot open " + device + ": " + std::strerror(error);
  }
}

}  // namespace

speed_t speedconstant(unsigned baud) {
  switch (baud) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    default: return 0;
  }
}

unsigned baudof(speed_t speed) {
  for (unsigned baud : {9600u, 19200u, 38400u, 57600u, 115200u, 230400u})
    if (speedconstant(baud) == speed) return baud;
  return 0;
}

std::unique_ptr<Uart> Uart::openuart(const std::string& device, unsigned baud) {
  // Non-blocking so that a port waiting for carrier cannot hang the open; reads poll.
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw SerialError(openproblem(device, errno));
  termios saved{};
  if (::tcgetattr(fd, &saved) != 0) {
    const int error = errno;
    ::close(fd);
    throw SerialError(error == ENOTTY ? "serial: " + device + " is not a serial port"
                                      : "serial: cannot read the settings of " + device + ": " + std::strerror(error));
  }
  if (::ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY) {
    const int error = errno;
    ::close(fd);
    throw SerialError(openproblem(device, error));
  }
  std::unique_ptr<Uart> uart(new Uart(device, fd, saved));
  uart->setbaud(baud);
  return uart;
}

Uart::~Uart() {
  ::tcsetattr(fd_, TCSANOW, &saved_);
  ::ioctl(fd_, TIOCNXCL);
  ::close(fd_);
}

void Uart::fail(const std::string& what) {
  // An unplugged USB adapter fails its reads and writes so.
  if (errno == EIO || errno == ENODEV || errno == ENXIO) lost_ = true;
  throw SerialError("serial: " + what + " on " + device_ + ": " + std::strerror(errno));
}

void Uart::setbaud(unsigned baud) {
  const speed_t speed = speedconstant(baud);
  if (speed == 0) throw SerialError("serial: " + std::to_string(baud) + " baud is not a speed " + device_ + " takes");
  termios settings{};
  if (::tcgetattr(fd_, &settings) != 0) fail("cannot read the settings");
  ::cfmakeraw(&settings);
  // 8 data bits, no parity, one stop bit; no RTS/CTS or XON/XOFF, which would hold bytes back.
  settings.c_cflag &= ~(PARENB | CSTOPB | CSIZE | CRTSCTS);
  settings.c_cflag |= CS8 | CREAD | CLOCAL;
  settings.c_iflag &= ~(IXON | IXOFF | IXANY | IGNBRK | BRKINT | PARMRK | INPCK);
  // Neither ignored nor marked: a break or a framing error, which a wire held low gives,
  // reads as one 00h byte.
  settings.c_iflag &= ~IGNPAR;
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  ::cfsetispeed(&settings, speed);
  ::cfsetospeed(&settings, speed);
  if (::tcsetattr(fd_, TCSANOW, &settings) != 0) fail("cannot set " + std::to_string(baud) + " baud");
  termios check{};
  if (::tcgetattr(fd_, &check) != 0) fail("cannot read the settings");
  if (::cfgetospeed(&check) != speed)
    throw SerialError("serial: " + device_ + " did not take " + std::to_string(baud) + " baud");
  baud_ = baud;
}

void Uart::flushinput() {
  if (::tcflush(fd_, TCIFLUSH) != 0) fail("cannot drop stale input");
}

void Uart::send(const std::uint8_t* bytes, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd_, bytes + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, 1000) <= 0) throw SerialError("serial: " + device_ + " takes no more output");
      continue;
    }
    fail("cannot write");
  }
}

std::size_t Uart::exchange(const std::uint8_t* sent, std::uint8_t* received, std::size_t size,
                           std::chrono::steady_clock::time_point deadline) {
  std::size_t written = 0;
  std::size_t done = 0;
  while (written < size) {
    const ssize_t n = ::write(fd_, sent + written, size - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) fail("cannot write");
    // The port takes no more for now: its echoes make room, so read them meanwhile.
    const ssize_t r = ::read(fd_, received + done, written - done);
    if (r > 0) {
      done += static_cast<std::size_t>(r);
      continue;
    }
    if (r < 0 && errno != EAGAIN && errno != EINTR) {
      if (errno == EIO) {
        lost_ = true;
        return done;
      }
      fail("cannot read");
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw SerialError("serial: " + device_ + " takes no more output");
    pollfd p{fd_, POLLIN | POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) fail("cannot wait for the port");
  }
  return done + receive(received + done, size - done, deadline);
}

std::size_t Uart::receive(std::uint8_t* bytes, std::size_t size, std::chrono::steady_clock::time_point deadline) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd_, bytes + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      // A pseudo-terminal whose other side went away reads EIO: no echo will come.
      if (errno == EIO) {
        lost_ = true;
        return done;
      }
      fail("cannot read");
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return done;
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) fail("cannot wait for input");
    if (ready > 0 && (p.revents & POLLIN) == 0 && (p.revents & (POLLHUP | POLLERR)) != 0) {
      lost_ = true;
      return done;
    }
  }
  return done;
}

}  // namespace serial
