// SPDX-License-Identifier: MIT
#include <algorithm>

#include "buttons/memory.h"
#include "state.h"

namespace zebkit {

namespace {

constexpr int pages = 256;

int checkedpage(int page) {
  if (page < 0 || page >= pages)
    throw Error(ErrorKind::badargument, "page " + std::to_string(page) + ": a 64-kbit memory has pages 0 to 255");
  return page;
}

// Overdrive from a successful switch to the end of the operation, also when it throws.
class Overdrive {
 public:
  Overdrive() : on_(buslink::overdriveon() != 0) {}
  ~Overdrive() { off(); }
  Overdrive(const Overdrive&) = delete;
  Overdrive& operator=(const Overdrive&) = delete;
  bool on() const { return on_; }
  void off() {
    if (on_) buslink::overdriveoff();
    on_ = false;
  }

 private:
  bool on_;
};

// Runs `body` at overdrive speed when the bus goes there and the button answers at it,
// else at normal speed; says which.
template <typename Body>
bool atbestspeed(Session& session, const Rom& rom, Body body) {
  Overdrive overdrive;
  // A button that cannot go to overdrive ignores overdrive slots: take it at normal speed.
  if (overdrive.on() && !detail::seek(session, rom)) overdrive.off();
  const bool fast = overdrive.on();
  body();
  return fast;
}

}  // namespace

MemoryButton::MemoryButton(Session& session, const Rom& rom)
    : button_(session, rom, [](std::uint8_t family) { return family == familymemory64k; }, "64-kbit memory") {}

Page MemoryButton::readpage(int page) {
  const auto address = static_cast<std::uint16_t>(checkedpage(page) * buttons::pagesize);
  Page data{};
  overdrive_ = atbestspeed(button_.session, button_.rom, [&] {
    detail::Operation operation(button_, "page " + std::to_string(page) + " read");
    operation.answered(buttons::readmemory(buttons::targetaddress(address)), "read memory");
    for (auto& byte : data) byte = buslink::xferbyte(0xFF);
    operation.stillthere("the end of the read");
  });
  return data;
}

void MemoryButton::writepage(int page, std::span<const std::uint8_t, 32> data) {
  const auto address = static_cast<std::uint16_t>(checkedpage(page) * buttons::pagesize);
  Page wrote{};
  std::copy(data.begin(), data.end(), wrote.begin());
  overdrive_ = atbestspeed(button_.session, button_.rom, [&] {
    detail::Operation operation(button_, "page " + std::to_string(page) + " write");
    detail::writethroughscratch(operation, address, wrote);
    Page read{};
    operation.answered(buttons::readmemory(buttons::targetaddress(address)), "read back");
    for (auto& byte : read) byte = buslink::xferbyte(0xFF);
    detail::comparepage(operation, wrote, read, "the page read back");
  });
}

}  // namespace zebkit
