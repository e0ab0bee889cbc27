// SPDX-License-Identifier: MIT
#include "sim/machine.h"

#include <cinttypes>
#include <cstdio>

#include "boundary/adapter.h"
#include "zebkit/buslink/types.h"

namespace sim {

Port& Machine::addport(int number) {
  ports_.at(number - 1) = std::make_unique<Port>();
  return *ports_[number - 1];
}

Port* Machine::port(int number) {
  if (number < 1 || number > 3) return nullptr;
  return ports_[number - 1].get();
}

void Machine::removeport(int number) { ports_.at(number - 1).reset(); }

// Every poll of the library goes through here: returned by value, so that nothing of
// it lives on the stack.
Machine::Register Machine::decode(std::uint16_t address) const {
  const auto where = buslink::adapter::portregister(address);
  if (!where) return {nullptr, 0};
  return {ports_[where->index].get(), where->offset};
}

std::uint8_t Machine::in(std::uint16_t address) {
  now_ += accessns;
  if (address == buslink::timercounter0) return pit_.read(now_);
  return readport(address, now_);
}

void Machine::out(std::uint16_t address, std::uint8_t value) {
  now_ += accessns;
  if (address == buslink::timercommand) {
    pit_.command(value, now_);
    return;
  }
  writeport(address, value, now_);
}

std::uint8_t Machine::readport(std::uint16_t address, std::int64_t ns) {
  now_ = ns;
  const auto [port, offset] = decode(address);
  if (port == nullptr) return 0xFF;  // nothing decodes the address
  using namespace buslink::adapter;
  if (!port->card) {
    if (offset == dataoffset) return port->printerdata;
    return offset == statusoffset ? Adapter::statuspassthrough : port->printercontrol;
  }
  switch (offset) {
    case dataoffset:
      return port->adapter.readdata();
    case statusoffset:
      return port->adapter.readstatus(now_);
    default:
      return port->adapter.readcontrol();
  }
}

void Machine::writeport(std::uint16_t address, std::uint8_t value, std::int64_t ns) {
  now_ = ns;
  const auto [port, offset] = decode(address);
  if (port == nullptr) return;
  using namespace buslink::adapter;
  if (!port->card) {
    if (offset == dataoffset) port->printerdata = value;
    if (offset == controloffset) port->printercontrol = value;
    return;
  }
  if (offset == dataoffset) port->adapter.writedata(value, now_);
  if (offset == controloffset) {
    const bool releasing = (port->adapter.readcontrol() & triggerbit) != 0 && (value & triggerbit) == 0;
    port->adapter.writecontrol(value, now_);
    // Saved when the cycle ends, not in the masked stretch after its trigger, where a
    // host-timed bus would miss the adapter's answer while the file is written.
    if (releasing && port->bus.takechanged()) changed();
  }
}

std::uint64_t Machine::timingfaults() const {
  std::uint64_t total = 0;
  for (const auto& port : ports_)
    if (port && port->card) total += port->adapter.timingfaults();
  return total;
}

std::uint64_t Machine::slotcycles() const {
  std::uint64_t total = 0;
  for (const auto& port : ports_)
    if (port && port->card) total += port->adapter.slotcycles();
  return total;
}

std::string Machine::summary() const {
  char text[200];
  std::snprintf(text, sizeof text,
                "simulated bus: %.3f ms of bus time, %" PRIu64 " slot cycles made by the adapters, %" PRIu64
                " timing faults",
                static_cast<double>(now_) / 1e6, slotcycles(), timingfaults());
  return text;
}

}  // namespace sim
