// SPDX-License-Identifier: MIT
// A serial port as the bus master needs it: raw 8N1, no flow control, two speeds.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <termios.h>

namespace serial {

// Anything the port or the wire behind it did wrong; the text names the device.
class SerialError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Uart final {
 public:
  // Opens DEVICE exclusively and puts it in raw 8N1 at `baud`, no flow control, modem lines
  // ignored. Throws SerialError (no such device, no permission, not a terminal, busy).
  static std::unique_ptr<Uart> openuart(const std::string& device, unsigned baud);
  ~Uart();  // gives the port its old settings back
  Uart(const Uart&) = delete;
  Uart& operator=(const Uart&) = delete;

  const std::string& device() const { return device_; }
  int fd() const { return fd_; }
  unsigned baud() const { return baud_; }

  // Only once every byte sent at the old speed has come back: the change applies at once.
  void setbaud(unsigned baud);
  // Whether the port went away (an adapter unplugged, a pseudo-terminal's far end closed):
  // nothing more goes through this descriptor.
  bool lost() const { return lost_; }
  // Drops whatever waits unread.
  void flushinput();
  void send(const std::uint8_t* bytes, std::size_t size);
  // Sends `size` bytes and reads as many back by `deadline`, reading while it writes so
  // that neither side's buffers fill; fewer read when it passes. Throws as send and receive.
  std::size_t exchange(const std::uint8_t* sent, std::uint8_t* received, std::size_t size,
                       std::chrono::steady_clock::time_point deadline);
  // Reads exactly `size` bytes by `deadline`; fewer when it passes. Throws on a read error.
  std::size_t receive(std::uint8_t* bytes, std::size_t size, std::chrono::steady_clock::time_point deadline);

 private:
  Uart(std::string device, int fd, const termios& saved) : device_(std::move(device)), fd_(fd), saved_(saved) {}
  [[noreturn]] void fail(const std::string& what);

  std::string device_;
  int fd_;
  termios saved_;
  unsigned baud_ = 0;
  bool lost_ = false;
};

// The termios speed constant of a baud rate; 0 for one the port cannot take.
speed_t speedconstant(unsigned baud);
// The baud rate of a termios speed constant; 0 for an unknown one.
unsigned baudof(speed_t speed);

}  // namespace serial
