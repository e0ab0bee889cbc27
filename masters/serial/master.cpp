// SPDX-License-Identifier: MIT
#include "serial/master.h"

#include <array>
#include <cstdio>
#include <vector>

namespace serial {

namespace {

// Turns resets and time slots into UART bytes and judges the echoes by what the wire can carry.
// slots() packs bits into slot bytes for transfer(), which sends them in one exchange and checks
// the echoes in order. reset() goes down to 9600 baud for its one byte and back up. A fault is
// kept in fault_ as it is thrown, and transfer() refuses to send until reset() or rebind() clears
// it.
std::string hex(std::uint8_t value) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", value);
  return std::string(text) + "h";
}

}  // namespace

std::optional<Presence> resetecho(std::uint8_t echo) {
  // The UART sends the low bit first, so the low four bits are the ones the master held low
  // itself. E0h passes and means present: bit 4 was pulled low after them.
  if ((echo & 0x0F) != 0) return std::nullopt;
  if (echo == resetbyte) return Presence::none;
  if (echo == 0x00) return Presence::shorted;
  return Presence::present;
}

std::optional<bool> slotecho(std::uint8_t sent, std::uint8_t echo) {
  if (sent == zerobyte) return echo == 0x00 ? std::optional<bool>(false) : std::nullopt;
  // The wire is low from the start bit for as long as a button holds it, then high.
  const unsigned low = static_cast<std::uint8_t>(~echo);
  // Adding 1 to an unbroken run of low bits clears them all, so the AND is 0. Echo F8h gives low
  // 07h, and 07h & 08h is 0: accepted, read as 0. Echo FBh gives 04h, and 04h & 05h is 04h:
  // refused.
  if ((low & (low + 1)) != 0) return std::nullopt;
  return (echo & 1) != 0;
}

std::chrono::steady_clock::time_point Master::deadline(std::size_t bytes, unsigned baud) const {
  // The division rounds down, hence the extra microsecond: a byte at 9600 baud takes 1041.67 us
  // and is allowed 1042, plus echowait.
  const auto wire = std::chrono::microseconds(bytes * bitsperbyte * 1000000 / baud + 1);
  return std::chrono::steady_clock::now() + wire + setup_.echowait;
}

void Master::fault(const std::string& what) {
  fault_ = "serial: " + what;
  throw SerialError(fault_);
}

Presence Master::reset() {
  // Bytes still on their way back belong to traffic before this reset.
  uart_->flushinput();
  fault_.clear();
  ++counts_.resets;
  ++counts_.transfers;
  uart_->setbaud(resetbaud);
  uart_->send(&resetbyte, 1);
  std::uint8_t echo = 0;
  // Waiting here also keeps the speed change below from cutting into the reset byte, since setbaud
  // applies at once.
  const std::size_t got = uart_->receive(&echo, 1, deadline(1, resetbaud));
  // Back to slot speed only once the reset's echo is in (or will never be taken).
  uart_->setbaud(slotbaud);
  if (got == 0)
    fault("no echo of the reset from " + device() + " within " + std::to_string(setup_.echowait.count()) +
          " ms; is its TX wired to its RX through the bus?");
  const std::optional<Presence> presence = resetecho(echo);
  if (!presence) fault(device() + " echoed the reset (F0h) as " + hex(echo) + ", which the bus wire cannot give");
  return *presence;
}

std::uint64_t Master::slots(std::uint64_t bits, unsigned count) {
  if (count > 64) count = 64;
  std::array<std::uint8_t, 64> sent{};
  for (unsigned i = 0; i < count; ++i) sent[i] = ((bits >> i) & 1) != 0 ? onebyte : zerobyte;
  // The same array goes in and comes out: afterwards sent[i] holds the bit read, 0 or 1, not a
  // slot byte.
  transfer(std::span(sent).first(count), std::span(sent).first(count));
  std::uint64_t read = 0;
  for (unsigned i = 0; i < count; ++i)
    if (sent[i] != 0) read |= std::uint64_t{1} << i;
  return read;
}

void Master::transfer(std::span<const std::uint8_t> sent, std::span<std::uint8_t> read) {
  // Refused with the fault that put the master out of step, which is what the caller must hear.
  if (!fault_.empty()) throw SerialError(fault_);
  const std::size_t count = sent.size();
  if (count == 0) return;
  // Copied because read may be the same memory as sent, and the checks below need the bytes as
  // they went out.
  std::vector<std::uint8_t> out(sent.begin(), sent.end());
  std::vector<std::uint8_t> echo(count);
  // Counted before the exchange, so slots that fail count too. SerialPort::open relies on this
  // count being 0 when no slot was ever tried.
  counts_.slots += count;
  ++counts_.transfers;
  const std::size_t got = uart_->exchange(out.data(), echo.data(), count, deadline(count, slotbaud));
  if (got < count)
    fault("no echo of slot " + std::to_string(got + 1) + " of " + std::to_string(count) + " from " + device() +
          " within " + std::to_string(setup_.echowait.count()) + " ms");
  for (std::size_t i = 0; i < count; ++i) {
    const std::optional<bool> bit = slotecho(out[i], echo[i]);
    if (!bit)
      fault(device() + " echoed a write-" + (out[i] == zerobyte ? "0" : "1") + " slot (" + hex(out[i]) + ") as " +
            hex(echo[i]) + ", which the bus wire cannot give");
    // A fault at a later slot leaves the bits before it already written to read.
    read[i] = *bit ? 1 : 0;
  }
}

std::chrono::nanoseconds wiretime(const Master::Counts& counts) {
  // One reset comes to 1041666 ns and eight slots to 694444 ns; transfers add nothing, and waiting
  // for echoes is not included.
  const std::uint64_t ns = counts.resets * bitsperbyte * 1000000000ull / resetbaud +
                           counts.slots * bitsperbyte * 1000000000ull / slotbaud;
  return std::chrono::nanoseconds(ns);
}

}  // namespace serial
