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
  explicit Overdrive(buslink::Port& port) : port_(port), on_(buslink::gooverdrive(port) == buslink::Status::ok) {}
  ~Overdrive() {
    // Ending while an exception passes: a backend that fails here must not end the program.
    try {
      off();
    } catch (...) {
    }
  }
  Overdrive(const Overdrive&) = delete;
  Overdrive& operator=(const Overdrive&) = delete;
  bool on() const { return on_; }
  void off() {
    if (on_) (void)port_.setspeed(buslink::Speed::normal);
    on_ = false;
  }

 private:
  buslink::Port& port_;
  bool on_;
};

// Runs `body` at overdrive speed when the bus goes there and the button answers at it,
// else at normal speed; says which.
template <typename Body>
bool atbestspeed(detail::Handle& button, Body body) {
  detail::SessionState& session = *button.session;
  session.check();
  Overdrive overdrive(*session.port);
  // A button that cannot go to overdrive ignores overdrive slots: take it at normal speed.
  if (overdrive.on() && !detail::select(session, button.rom)) overdrive.off();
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
  overdrive_ = atbestspeed(button_, [&] {
    detail::Operation operation(button_, "page " + std::to_string(page) + " read");
    buslink::Selected& selected = operation.select("read memory");
    buttons::readmemory(selected, buttons::targetaddress(address));
    for (auto& byte : data) byte = selected.byte(0xFF);
    operation.stillthere("the end of the read");
  });
  return data;
}

void MemoryButton::writepage(int page, std::span<const std::uint8_t, 32> data) {
  const auto address = static_cast<std::uint16_t>(checkedpage(page) * buttons::pagesize);
  Page wrote{};
  std::copy(data.begin(), data.end(), wrote.begin());
  overdrive_ = atbestspeed(button_, [&] {
    detail::Operation operation(button_, "page " + std::to_string(page) + " write");
    const buttons::TargetAddress target = buttons::targetaddress(address);
    operation.failedwrite(buttons::writepage(operation.button(), target, wrote), target, wrote);
  });
}

}  // namespace zebkit
