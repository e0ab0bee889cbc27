// SPDX-License-Identifier: MIT
#include "sim/testing/testbus.h"

#include "zebkit/buslink.h"

namespace sim::testing {

BusRecorder::BusRecorder(Bus& bus) {
  bus.setlistener([this](const Bus::Slot& slot) { slots_.push_back(slot); });
}

std::vector<Transaction> BusRecorder::transactions() const {
  std::vector<Transaction> result;
  std::size_t i = 0;
  while (i < slots_.size()) {
    if (!slots_[i].reset) {
      ++i;
      continue;
    }
    Transaction transaction;
    transaction.presence = !slots_[i].bus;
    ++i;
    std::vector<bool> bits;
    while (i < slots_.size() && !slots_[i].reset) bits.push_back(slots_[i++].bus);
    if (bits.size() < 8) continue;
    auto byteat = [&bits](std::size_t at) {
      std::uint8_t value = 0;
      for (int k = 0; k < 8; ++k)
        if (bits[at + k]) value = static_cast<std::uint8_t>(value | (1u << k));
      return value;
    };
    transaction.romcommand = byteat(0);
    std::size_t at = 8;
    if (transaction.romcommand == 0xF0) at += 192;
    if (transaction.romcommand == 0x55) at += 64;
    for (; at + 8 <= bits.size(); at += 8) transaction.bytes.push_back(byteat(at));
    result.push_back(transaction);
  }
  return result;
}

Glitch::Glitch(Bus& bus, std::uint8_t command, int at, std::uint8_t mask)
    : bus_(bus), command_(command), at_(at), mask_(mask) {
  bus.setlistener([this](const Bus::Slot& slot) {
    if (slot.reset) {
      slots_ = 0;
      return;
    }
    ++slots_;
    shift_ = static_cast<std::uint8_t>((shift_ >> 1) | (slot.bus ? 0x80 : 0));
    if (slots_ == 8) romcommand_ = shift_;
    const std::int64_t header = 8 + (romcommand_ == 0xF0 ? 192 : romcommand_ == 0x55 ? 64 : 0);
    if (slots_ < 8 || slots_ < header) return;
    if (slots_ == header + 8) commands_.push_back(contentcommand_ = shift_);
    // Where the next slot falls: byte `index` after the command byte, bit `next`.
    const std::int64_t index = (slots_ - header) / 8, next = (slots_ - header) % 8;
    if (slots_ < header + 8 || contentcommand_ != command_ || index != at_) return;
    if (mask_ & (1u << next)) bus_.flipslot(bus_.slotcount() + 1);
    if (next == 7) ++struck_;
  });
}

DeviceContext fixedcalendar(std::int64_t at) {
  return DeviceContext{[at] { return at; }};
}

nlohmann::json listof(const std::vector<nlohmann::json>& items) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& item : items) list.push_back(item);
  return list;
}

nlohmann::json portwith(int number, const std::vector<nlohmann::json>& devices) {
  return {{"port", number}, {"adapter", true}, {"devices", listof(devices)}};
}

nlohmann::json busofports(const std::vector<nlohmann::json>& ports) {
  nlohmann::json document = emptybus();
  document["ports"] = listof(ports);
  return document;
}

nlohmann::json busof(const std::vector<nlohmann::json>& devices) { return busofports({portwith(1, devices)}); }

TestBus::TestBus(const nlohmann::json& document, std::int64_t calendarstart) : calendar(calendarstart) {
  loadmachine(machine, document, DeviceContext{[this] { return calendar; }});
  buslink::startrun(machine);
}

Device& TestBus::device(int port, std::size_t index) { return *machine.port(port)->bus.devices().at(index); }

}  // namespace sim::testing
