// SPDX-License-Identifier: MIT
// A bus master on a UART whose TX drives the wire through an open-drain stage and whose RX
// listens to it: every byte sent comes back as the wire carried it.
//
// A reset is F0h at 9600 baud: the start bit and four 0 bits hold the wire low for 520 us,
// and the top bits of the echo show whether anyone pulled it low afterwards (presence).
// A time slot is one byte at 115200 baud: FFh is low for the start bit alone (8.7 us), a
// write-1 slot in which a button may hold the wire low to send 0, so the echo's low bit is
// the bit read; 00h is low for 78 us, a write-0 slot. Normal speed only: overdrive slots
// would need about a megabaud.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "serial/uart.h"

namespace serial {

inline constexpr unsigned slotbaud = 115200;
inline constexpr unsigned resetbaud = 9600;
inline constexpr std::uint8_t resetbyte = 0xF0;
inline constexpr std::uint8_t onebyte = 0xFF;
inline constexpr std::uint8_t zerobyte = 0x00;
// One byte on the wire: a start bit, eight data bits and a stop bit.
inline constexpr unsigned bitsperbyte = 10;

enum class Presence {
  none,     // echo F0h: nobody pulled the wire low after the reset
  present,  // a button answered
  shorted,  // echo 00h (or a break): the wire stays low
};

// What the echo of a reset says; none when the wire cannot give it (one of the four
// bits the master itself held low came back high).
std::optional<Presence> resetecho(std::uint8_t echo);
// The bit a slot read from its echo; none when the wire cannot give that echo for what
// was sent (a write-0 slot not echoed as 00h; a write-1 slot whose low bits are not one
// stretch from the start, as a button holding the wire would leave them).
std::optional<bool> slotecho(std::uint8_t sent, std::uint8_t echo);

class Master {
 public:
  struct Setup {
    // How long past its own wire time an echo may be late: the port's latency (a USB
    // adapter's timer) and the scheduler's.
    std::chrono::milliseconds echowait{200};
  };
  // What went over the wire, for its time on a real port.
  struct Counts {
    std::uint64_t resets = 0;
    std::uint64_t slots = 0;
    std::uint64_t transfers = 0;  // writes answered by a read of their echoes
  };

  explicit Master(Uart& uart) : Master(uart, Setup{}) {}
  Master(Uart& uart, Setup setup) : uart_(&uart), setup_(setup) {}
  // The same master on another UART (the port opened again), its counts kept, out of
  // step no more.
  void rebind(Uart& uart) {
    uart_ = &uart;
    fault_.clear();
  }

  // Drops stale input, resets at 9600 baud, and is back at 115200 when it returns.
  // Throws SerialError for an echo the wire cannot give or none in time.
  Presence reset();
  // Time slots: bit i of `bits` goes in slot i, all in one write, and the bits read come
  // back the same way. Up to 64 slots. Throws SerialError as reset does; after that, slots
  // are refused with the same error until the next reset, so late echoes are never taken
  // for new ones.
  std::uint64_t slots(std::uint64_t bits, unsigned count);
  // Any number of slots in one write, `sent[i]` onebyte or zerobyte, their echoes read
  // back together and checked; the bit each read in `read[i]` (of the same size; it may
  // be `sent` itself). Throws and refuses as slots does.
  void transfer(std::span<const std::uint8_t> sent, std::span<std::uint8_t> read);
  bool slot(bool bit) { return slots(bit ? 1 : 0, 1) != 0; }
  // The 8 slots of a bus byte, low bit first.
  std::uint8_t byte(std::uint8_t value) { return static_cast<std::uint8_t>(slots(value, 8)); }

  const Counts& counts() const { return counts_; }
  const std::string& device() const { return uart_->device(); }

 private:
  std::chrono::steady_clock::time_point deadline(std::size_t bytes, unsigned baud) const;
  [[noreturn]] void fault(const std::string& what);

  Uart* uart_;
  Setup setup_;
  Counts counts_;
  std::string fault_;  // the echo fault since the last reset, when there was one
};

// What the counted traffic would take on a real UART: each byte's 10 bits at its speed.
std::chrono::nanoseconds wiretime(const Master::Counts& counts);

}  // namespace serial
