// SPDX-License-Identifier: MIT
// A serial port with a bus behind it, for tests: a pseudo-terminal whose far end plays the
// wire. Each byte the other side sends is taken at the baud rate that side has set, turned
// into the low pulses it makes on the wire, played on a simulated bus, and answered with the
// echo the wire would give.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/bus.h"

namespace serialtesting {

// The echo of one byte sent at `baud` onto `bus`, which it drives (a reset, a slot or
// nothing); the wire's physics, by pulse lengths.
std::uint8_t wireecho(sim::Bus& bus, std::uint8_t sent, unsigned baud);

// What the model does wrong on purpose, as a line with trouble on it would.
struct EchoFaults {
  double wrongechoes = 0;  // chance that an echo is replaced by a random byte
  double lostechoes = 0;   // chance that an echo never comes
  std::uint64_t seed = 1;
};

class PtyModel {
 public:
  using Faults = EchoFaults;
  struct Received {
    std::uint8_t byte;
    unsigned baud;
  };

  // `changed` runs after a batch of bytes in which some button's contents changed.
  explicit PtyModel(sim::Bus& bus) : PtyModel(bus, Faults{}, {}) {}
  PtyModel(sim::Bus& bus, Faults faults, std::function<void()> changed = {});
  ~PtyModel();
  PtyModel(const PtyModel&) = delete;
  PtyModel& operator=(const PtyModel&) = delete;

  // From now on, echoes come as a USB-to-serial chip passes them on: each at the end of its
  // byte's time on the wire, held until `latency` has passed since the last one or a
  // packet of `packetbytes` is full. Zero (the start): each batch's echoes at once.
  void setlatency(std::chrono::microseconds latency);
  static constexpr std::size_t packetbytes = 62;

  // The path a master opens, /dev/pts/N.
  const std::string& path() const { return path_; }
  // Serves on a thread of its own until stop() or the object goes.
  void start();
  void stop();
  // Serves in the calling thread until `stopfd` is readable.
  void serve(int stopfd);

  std::vector<Received> received() const;
  // Bytes that reach the master as if the wire had carried them unasked (line noise
  // before the master's first reset, an echo come too late).
  void inject(const std::vector<std::uint8_t>& bytes);

 private:
  using Clock = std::chrono::steady_clock;
  struct Held {
    Clock::time_point at;  // when its byte has crossed the wire
    std::uint8_t echo;
  };
  void answer(const std::uint8_t* bytes, std::size_t size);
  void writeechoes(const std::uint8_t* echoes, std::size_t size);
  // Passes on what the chip would have sent by `now`; the next time it sends, or max().
  Clock::time_point release(Clock::time_point now);
  std::uint64_t nextrandom();

  sim::Bus& bus_;
  Faults faults_;
  std::function<void()> changed_;
  int master_ = -1;
  int slave_ = -1;  // kept open: the pair lives on between clients, and shows their settings
  std::string path_;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  std::uint64_t random_;
  mutable std::mutex mutex_;
  std::vector<Received> received_;
  std::chrono::microseconds latency_{0};
  std::deque<Held> held_;
  Clock::time_point wirefree_{};  // when the bytes sent so far have all crossed the wire
};

}  // namespace serialtesting
