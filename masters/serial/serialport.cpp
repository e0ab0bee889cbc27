// SPDX-License-Identifier: MIT
#include "serial/serialport.h"

#include <algorithm>
#include <vector>

#include "serial/latency.h"

namespace serial {

using buslink::Status;

SerialPort::SerialPort(std::unique_ptr<Uart> uart, Master::Setup setup, Reporter reporter)
    : uart_(std::move(uart)), master_(*uart_, setup), reporter_(std::move(reporter)), device_(uart_->device()) {}

SerialPort::~SerialPort() = default;

std::unique_ptr<SerialPort> SerialPort::opendevice(const std::string& device, Reporter reporter,
                                                   Master::Setup setup) {
  std::unique_ptr<Uart> uart = Uart::openuart(device, slotbaud);
  asklowlatency(uart->fd());
  auto timer = std::make_unique<LatencyTimer>(device);
  if (reporter)
    for (const std::string& line : latencyadvice(device)) reporter(line);
  auto port = std::make_unique<SerialPort>(std::move(uart), setup, std::move(reporter));
  port->timer_ = std::move(timer);
  return port;
}

Status SerialPort::failed(const SerialError& error) {
  // A port gone away says so, once, whatever its slots were doing then.
  const std::string what = uart_->lost() ? "serial: " + device_ +
                                               " is gone (an adapter unplugged?); the bus is looked for there again "
                                               "until it is back"
                                         : error.what();
  if (reporter_ && lastfault_ != what) reporter_(what);
  lastfault_ = what;
  return Status::fault;
}

bool SerialPort::revive() {
  if (!uart_->lost()) return true;
  std::unique_ptr<Uart> uart;
  try {
    // By the path it was named by: a /dev/serial/by-id/ link finds the adapter again
    // whatever ttyUSB number it gets.
    uart = Uart::openuart(device_, slotbaud);
  } catch (const SerialError&) {
    return false;
  }
  asklowlatency(uart->fd());
  timer_.reset();
  timer_ = std::make_unique<LatencyTimer>(device_);
  master_.rebind(*uart);
  uart_ = std::move(uart);
  if (reporter_) reporter_("serial: " + device_ + " is back");
  lastfault_.clear();
  return true;
}

Status SerialPort::open() {
  if (!revive()) return failed(SerialError("gone"));
  try {
    (void)master_.reset();
    (void)master_.slot(true);
    return Status::ok;
  } catch (const SerialError& error) {
    // A port that echoes nothing is one with no bus behind it, as a KT8030 that does not answer.
    const Status status = failed(error);
    return master_.counts().slots == 0 && std::string(error.what()).find("no echo") != std::string::npos
               ? Status::noanswer
               : status;
  }
}

Status SerialPort::reset() {
  if (!revive()) return failed(SerialError("gone"));
  try {
    switch (master_.reset()) {
      case Presence::present:
        return Status::ok;
      case Presence::none:
        return Status::nopresence;
      case Presence::shorted:
        return failed(SerialError("serial: the bus wire on " + master_.device() +
                                  " is held low (the reset echoed 00h): a short, or a button stuck"));
    }
  } catch (const SerialError& error) {
    return failed(error);
  }
  return Status::fault;
}

buslink::Slot SerialPort::bitslot(std::uint8_t bit) {
  try {
    return {static_cast<std::uint8_t>(master_.slot(bit != 0) ? 1 : 0), Status::ok};
  } catch (const SerialError& error) {
    return {1, failed(error)};
  }
}

std::uint8_t SerialPort::byteslot(std::uint8_t value, Status* status) {
  try {
    const std::uint8_t read = master_.byte(value);
    if (status != nullptr) *status = Status::ok;
    return read;
  } catch (const SerialError& error) {
    const Status failure = failed(error);
    if (status != nullptr) *status = failure;
    return 0xFF;  // the idle bus
  }
}

buslink::SearchStep SerialPort::searchstep(std::uint8_t preferred) {
  try {
    const std::uint64_t read = master_.slots(0b11, 2);
    const auto bit = static_cast<std::uint8_t>(read & 1);
    const auto complement = static_cast<std::uint8_t>((read >> 1) & 1);
    std::uint8_t direction = 0;
    if (bit != complement)
      direction = bit;
    else if (bit == 0)
      direction = preferred != 0 ? 1 : 0;
    (void)master_.slot(direction != 0);
    return {bit, complement, direction, Status::ok};
  } catch (const SerialError& error) {
    return {1, 1, 0, failed(error)};
  }
}

namespace {

// The slot bytes of bus bytes, low bit first.
void slotsof(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& slots) {
  for (const std::uint8_t byte : bytes)
    for (int i = 0; i < 8; ++i) slots.push_back(((byte >> i) & 1) != 0 ? onebyte : zerobyte);
}

std::uint8_t byteat(const std::vector<std::uint8_t>& bits, std::size_t first) {
  std::uint8_t byte = 0;
  for (int i = 0; i < 8; ++i)
    if (bits[first + static_cast<std::size_t>(i)] != 0) byte |= static_cast<std::uint8_t>(1u << i);
  return byte;
}

}  // namespace

Status SerialPort::byteslots(std::span<const std::uint8_t> sent, std::span<std::uint8_t> carried) {
  std::vector<std::uint8_t> slots;
  slots.reserve(sent.size() * 8);
  slotsof(sent, slots);
  try {
    master_.transfer(slots, slots);
    for (std::size_t i = 0; i < carried.size(); ++i) carried[i] = byteat(slots, i * 8);
    return Status::ok;
  } catch (const SerialError& error) {
    std::fill(carried.begin(), carried.end(), std::uint8_t{0xFF});  // the idle bus
    return failed(error);
  }
}

Status SerialPort::searchpass(std::uint64_t preferred, buslink::SearchSteps& steps, int& made) {
  const int known = std::clamp(made, 0, 64);
  made = 0;
  const auto way = [preferred](int i) { return static_cast<std::uint8_t>((preferred >> i) & 1); };
  std::vector<std::uint8_t> slots;
  slots.reserve(8 + 64 * 3);
  slotsof(std::span(&buslink::searchromcommand, 1), slots);
  // The positions whose way is known go with the command; their reads are looked at after.
  for (int i = 0; i < known; ++i) {
    slots.push_back(onebyte);
    slots.push_back(onebyte);
    slots.push_back(way(i) != 0 ? onebyte : zerobyte);
  }
  try {
    if (known < 64) {
      slots.push_back(onebyte);
      slots.push_back(onebyte);
    }
    master_.transfer(slots, slots);
    for (int i = 0; i < known; ++i) {
      const std::size_t at = 8 + static_cast<std::size_t>(i) * 3;
      // What was sent is what the bus carried, whatever the reads would have asked for:
      // a bus that changed since the pass before shows as reads that disagree with it.
      steps[i] = {slots[at], slots[at + 1], way(i), Status::ok};
      made = i + 1;
      // No button answered: the slots after it went to a bus with none listening.
      if (slots[at] == 1 && slots[at + 1] == 1) return Status::ok;
    }
    for (int i = known; i < 64; ++i) {
      if (i > known) master_.transfer(slots, slots);
      const std::uint8_t bit = slots[slots.size() - 2];
      const std::uint8_t complement = slots[slots.size() - 1];
      const std::uint8_t direction = buslink::searchdirection(bit, complement, way(i));
      steps[i] = {bit, complement, direction, Status::ok};
      made = i + 1;
      slots.assign(1, direction != 0 ? onebyte : zerobyte);
      // The last position's write, or one after which no button is left, goes alone.
      const bool last = i == 63 || (bit == 1 && complement == 1);
      if (last) {
        master_.transfer(slots, slots);
        break;
      }
      slots.push_back(onebyte);
      slots.push_back(onebyte);
    }
    return Status::ok;
  } catch (const SerialError& error) {
    const Status status = failed(error);
    if (made == 0) {
      // The command's own write failed, with position 1's read slots.
      steps[0] = {1, 1, 0, status};
      made = 1;
      return status;
    }
    // The failed write held this position's direction (and the next one's read slots):
    // the pass stops here, as where no button answered.
    steps[made - 1].status = status;
    if (made < 64) {
      steps[made] = {1, 1, 0, status};
      ++made;
    }
    return Status::ok;
  }
}

buslink::Replay SerialPort::replayrom(const buslink::RomData& rom, bool strict) {
  const Status reset = this->reset();
  if (reset != Status::ok) return {reset, false};
  std::vector<std::uint8_t> slots;
  slots.reserve(8 + 64 * 3);
  slotsof(std::span(&buslink::searchromcommand, 1), slots);
  for (int j = 0; j < 8; ++j)
    for (int k = 0; k < 8; ++k) {
      slots.push_back(onebyte);
      slots.push_back(onebyte);
      slots.push_back(((rom[j] >> k) & 1) != 0 ? onebyte : zerobyte);
    }
  try {
    master_.transfer(slots, slots);
  } catch (const SerialError& error) {
    return {failed(error), false};
  }
  for (int position = 0; position < 64; ++position) {
    const std::size_t at = 8 + static_cast<std::size_t>(position) * 3;
    const std::uint8_t first = slots[at], second = slots[at + 1];
    if (first == 1 && second == 1) return {Status::notselected, false};
    const auto bit = static_cast<std::uint8_t>((rom[position / 8] >> (position % 8)) & 1);
    // Strictly, some button must have answered this bit's value, as Port::replayrom asks.
    if (strict && (bit == 1 ? second : first) == 1) return {Status::notselected, false};
  }
  return {Status::ok, true};
}

Status SerialPort::setspeed(buslink::Speed speed) {
  return speed == buslink::Speed::normal ? Status::ok : Status::unsupported;
}

}  // namespace serial
