// SPDX-License-Identifier: MIT
#include "serialtesting/ptymodel.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace serialtesting {

namespace {

// Wire timing in microseconds, from the bus's own rules rather than the master's bytes.
constexpr double resetlow = 480;     // a low pulse at least this long resets every button
constexpr double writezerolow = 15;  // buttons sample a slot 15 us after it starts
constexpr double presencestart = 30; // after the reset pulse ends
constexpr double presenceend = 150;
constexpr double readzerohold = 30;  // a button sending 0 holds the wire from the slot's start

unsigned baudof(speed_t speed) {
  switch (speed) {
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    case B460800: return 460800;
    case B921600: return 921600;
    default: return 0;
  }
}

[[noreturn]] void fail(const char* what) {
  throw std::runtime_error(std::string("pty model: ") + what + ": " + std::strerror(errno));
}

}  // namespace

std::uint8_t wireecho(sim::Bus& bus, std::uint8_t sent, unsigned baud) {
  if (baud == 0) return sent;
  const double bit = 1e6 / baud;
  // The master holds the wire low for its start bit and the data bits that follow it at 0.
  const int zeros = std::countr_zero(static_cast<unsigned>(sent) | 0x100u);
  const double low = (1 + zeros) * bit;
  double heldfrom = 0;  // when a button holds the wire low too
  double helduntil = 0;
  bool glitch = false;
  if (low >= resetlow) {
    if (bus.reset(sim::Speed::normal)) {
      heldfrom = low + presencestart;
      helduntil = low + presenceend;
    }
  } else if (low >= writezerolow) {
    // The wire cannot rise while the master pulls it down: a 1 here is noise on the line.
    glitch = bus.slot(sim::Speed::normal, false);
  } else if (!bus.slot(sim::Speed::normal, true)) {
    helduntil = readzerohold;
  }
  if (bus.heldlow()) return 0x00;
  std::uint8_t echo = 0;
  for (int i = 0; i < 8; ++i) {
    const double centre = (1.5 + i) * bit;
    const bool high = ((sent >> i) & 1) != 0 && !(centre >= heldfrom && centre < helduntil);
    if (high) echo |= static_cast<std::uint8_t>(1u << i);
  }
  if (glitch) echo |= 0x80;
  return echo;
}

PtyModel::PtyModel(sim::Bus& bus, Faults faults, std::function<void()> changed)
    : bus_(bus), faults_(faults), changed_(std::move(changed)), random_(faults.seed) {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) fail("cannot open a pseudo-terminal");
  if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) fail("cannot unlock the pseudo-terminal");
  const char* name = ::ptsname(master_);
  if (name == nullptr) fail("no name for the pseudo-terminal");
  path_ = name;
  slave_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) fail("cannot open the pseudo-terminal's far end");
  // Raw on both sides until the master sets its own: no line editing, no echo of its own.
  for (int fd : {master_, slave_}) {
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
  }
  if (::pipe2(wake_, O_CLOEXEC) != 0) fail("cannot make a pipe");
}

PtyModel::~PtyModel() {
  stop();
  for (int fd : {master_, slave_, wake_[0], wake_[1]})
    if (fd >= 0) ::close(fd);
}

void PtyModel::start() {
  thread_ = std::thread([this] { serve(wake_[0]); });
}

void PtyModel::stop() {
  if (!thread_.joinable()) return;
  const char byte = 0;
  (void)!::write(wake_[1], &byte, 1);
  thread_.join();
  // Taken back, so that a start after it serves again.
  char taken = 0;
  (void)!::read(wake_[0], &taken, 1);
}

std::vector<PtyModel::Received> PtyModel::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

void PtyModel::inject(const std::vector<std::uint8_t>& bytes) {
  if (::write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) fail("cannot inject");
}

std::uint64_t PtyModel::nextrandom() {
  std::uint64_t z = (random_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

void PtyModel::answer(const std::uint8_t* bytes, std::size_t size) {
  // The master changes speed only after reading every echo at the old one, so the speed
  // set now is the one these bytes went out at.
  termios t{};
  ::tcgetattr(slave_, &t);
  const unsigned baud = baudof(::cfgetospeed(&t));
  std::vector<std::uint8_t> echoes;
  {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < size; ++i) received_.push_back({bytes[i], baud});
  }
  const auto chance = [this](double p) {
    return p > 0 && static_cast<double>(nextrandom() >> 11) * 0x1.0p-53 < p;
  };
  for (std::size_t i = 0; i < size; ++i) {
    std::uint8_t echo = wireecho(bus_, bytes[i], baud);
    if (chance(faults_.lostechoes)) continue;
    if (chance(faults_.wrongechoes)) echo = static_cast<std::uint8_t>(nextrandom());
    echoes.push_back(echo);
  }
  if (latency_.count() == 0) {
    writeechoes(echoes.data(), echoes.size());
  } else {
    // Each byte takes its ten bits on the wire, one after the other.
    const auto bytetime = std::chrono::nanoseconds(baud == 0 ? 0 : 10'000'000'000ll / baud);
    wirefree_ = std::max(wirefree_, Clock::now());
    for (const std::uint8_t echo : echoes) {
      wirefree_ += bytetime;
      held_.push_back({wirefree_, echo});
    }
  }
  if (changed_ && bus_.takechanged()) changed_();
}

void PtyModel::writeechoes(const std::uint8_t* echoes, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(master_, echoes + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      break;
    }
  }
}

void PtyModel::setlatency(std::chrono::microseconds latency) { latency_ = latency; }

PtyModel::Clock::time_point PtyModel::release(Clock::time_point now) {
  for (;;) {
    if (held_.empty()) return Clock::time_point::max();
    // The chip sends when its packet is full, or when no byte came for the latency time.
    std::size_t count = 0;
    Clock::time_point due = Clock::time_point::max();
    for (std::size_t i = 0; i < held_.size() && i < packetbytes; ++i) {
      if (i + 1 == packetbytes) {
        due = held_[i].at;
        count = packetbytes;
        break;
      }
      const Clock::time_point expiry = held_[i].at + latency_;
      if (i + 1 == held_.size() || held_[i + 1].at > expiry) {
        due = expiry;
        count = i + 1;
        break;
      }
    }
    if (due > now) return due;
    std::uint8_t packet[packetbytes];
    for (std::size_t i = 0; i < count; ++i) packet[i] = held_[i].echo;
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(count));
    writeechoes(packet, count);
  }
}

void PtyModel::serve(int stopfd) {
  std::uint8_t buffer[256];
  for (;;) {
    pollfd fds[2] = {{master_, POLLIN, 0}, {stopfd, POLLIN, 0}};
    const Clock::time_point now = Clock::now();
    const Clock::time_point next = release(now);
    timespec wait{};
    if (next != Clock::time_point::max()) {
      const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(next - now).count();
      wait.tv_sec = static_cast<time_t>(left / 1000000000);
      wait.tv_nsec = static_cast<long>(left % 1000000000);
    }
    if (::ppoll(fds, 2, next == Clock::time_point::max() ? nullptr : &wait, nullptr) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if ((fds[1].revents & (POLLIN | POLLHUP)) != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n > 0) answer(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace serialtesting
