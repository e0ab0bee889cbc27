// SPDX-License-Identifier: MIT
#include "serial/serialport.h"

#include "serial/latency.h"

namespace serial {

using buslink::Status;

SerialPort::SerialPort(std::unique_ptr<Uart> uart, Master::Setup setup, Reporter reporter)
    : uart_(std::move(uart)), master_(*uart_, setup), reporter_(std::move(reporter)) {}

std::unique_ptr<SerialPort> SerialPort::opendevice(const std::string& device, Reporter reporter,
                                                   Master::Setup setup) {
  std::unique_ptr<Uart> uart = Uart::openuart(device, slotbaud);
  asklowlatency(uart->fd());
  if (reporter)
    for (const std::string& line : latencyadvice(device)) reporter(line);
  return std::make_unique<SerialPort>(std::move(uart), setup, std::move(reporter));
}

Status SerialPort::failed(const SerialError& error) {
  if (reporter_ && lastfault_ != error.what()) reporter_(error.what());
  lastfault_ = error.what();
  return Status::fault;
}

Status SerialPort::open() {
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

Status SerialPort::setspeed(buslink::Speed speed) {
  return speed == buslink::Speed::normal ? Status::ok : Status::unsupported;
}

}  // namespace serial
