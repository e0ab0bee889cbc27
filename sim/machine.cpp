// SPDX-License-Identifier: MIT
#include "sim/machine.h"

#include <cinttypes>
#include <cstdio>

#include "boundary/adapter.h"
#include "boundary/types.h"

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

Port* Machine::portat(std::uint16_t address, int& offset) {
  const auto where = buslink::adapter::portregister(address);
  if (!where) return nullptr;
  offset = where->offset;
  return ports_[where->index].get();
}

std::uint8_t Machine::in(std::uint16_t address) {
  now_ += accessns;
  if (address == buslink::timercounter0) return pit_.read(now_);
  int offset = 0;
  Port* port = portat(address, offset);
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

void Machine::out(std::uint16_t address, std::uint8_t value) {
  now_ += accessns;
  if (address == buslink::timercommand) {
    pit_.command(value, now_);
    return;
  }
  int offset = 0;
  Port* port = portat(address, offset);
  if (port == nullptr) return;
  using namespace buslink::adapter;
  if (!port->card) {
    if (offset == dataoffset) port->printerdata = value;
    if (offset == controloffset) port->printercontrol = value;
    return;
  }
  if (offset == dataoffset) port->adapter.writedata(value, now_);
  if (offset == controloffset) {
    port->adapter.writecontrol(value, now_);
    if (port->bus.takechanged()) changed();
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
