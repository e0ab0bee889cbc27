// SPDX-License-Identifier: MIT
// The bus-file parser on any input. A bus file the loader refuses is fine; any other
// exception, a crash, or a file that loads but does not come back the same after a save, is not.
#include <cstdint>
#include <cstdlib>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "buslink/buslink.h"
#include "sim/busfile.h"
#include "sim/machine.h"

namespace {

constexpr std::int64_t calendar = 1798675200;

std::int64_t fixedcalendar() { return calendar; }

// Sends `command` and reads `count` bytes back from the device just found.
void command(std::initializer_list<std::uint8_t> bytes, int count) {
  if (!buslink::selectdevice()) return;
  for (std::uint8_t b : bytes) buslink::xferbyte(b);
  for (int i = 0; i < count; ++i) buslink::xferbyte(0xFF);
}

// Bytes for the writes below, drawn from the input so that they vary with it.
struct Draw {
  std::uint64_t state;
  std::uint8_t next() {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<std::uint8_t>(state >> 56);
  }
};

// Writes a page or register page through the scratchpad and copies it into place, the way
// clockview writes its register page back (three copies, the last two authorised).
void writeback(Draw& draw) {
  const std::uint8_t page = draw.next() % 17;
  const std::uint8_t ta1 = static_cast<std::uint8_t>(page * 32);
  const std::uint8_t ta2 = static_cast<std::uint8_t>(page / 8);
  if (!buslink::selectdevice()) return;
  for (std::uint8_t b : {std::uint8_t{0x0F}, ta1, ta2}) buslink::xferbyte(b);
  for (int i = 0; i < 32; ++i) buslink::xferbyte(draw.next());
  if (!buslink::selectdevice()) return;
  buslink::xferbyte(0xAA);
  std::uint8_t auth[3];
  for (auto& b : auth) b = buslink::xferbyte(0xFF);
  for (int copy = 0; copy < 3; ++copy) {
    if (!buslink::selectdevice()) return;
    for (std::uint8_t b : {std::uint8_t{0x55}, auth[0], auth[1], static_cast<std::uint8_t>(copy ? auth[2] | 0x80 : auth[2])})
      buslink::xferbyte(b);
  }
}

// A short session over what loaded: every model's content reached once through the bus.
void survey(sim::Machine& machine, Draw& draw) {
  buslink::startrun(machine);
  for (buslink::PortNumber port = 1; port <= 3; ++port) {
    if (machine.port(port) == nullptr) continue;
    buslink::portselect(port);
    buslink::keyopen();
    int found = buslink::searchfirst();
    for (int device = 0; found && device < 4; ++device) {
      command({0xF0, 0xF0, 0x01}, 40);  // read memory near the end of a KT6208's pages
      command({0xAA}, 36);
      command({0x69, 0xC0, 0x3F}, 64);
      command({0x66, 0x10, 0xEF}, 56);
      writeback(draw);
      command({0x96, 0xC0, 0x3F, draw.next(), draw.next()}, 0);
      found = buslink::searchnext();
    }
    buslink::keyclose();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(data, data + size);
  } catch (const nlohmann::json::exception&) {
    return 0;  // the bus file's reader turns each of these into a BusFileError
  }
  const sim::DeviceContext context{fixedcalendar};
  sim::Machine machine;
  try {
    sim::loadmachine(machine, document, context);
  } catch (const sim::BusFileError&) {
    return 0;
  }
  // What a program saves must load again, and save the same.
  nlohmann::json saved = document;
  sim::savemachine(machine, saved);
  sim::Machine again;
  sim::loadmachine(again, saved, context);
  nlohmann::json twice = saved;
  sim::savemachine(again, twice);
  if (twice != saved) {
    std::fprintf(stderr, "saved twice, differently:\n%s\n%s\n", saved.dump().c_str(), twice.dump().c_str());
    std::abort();
  }
  Draw draw{size};
  for (std::size_t i = 0; i < size; ++i) draw.state = draw.state * 31 + data[i];
  survey(machine, draw);
  // Whatever the commands changed is saved in a form that loads.
  nlohmann::json after = document;
  sim::savemachine(machine, after);
  sim::Machine third;
  sim::loadmachine(third, after, context);
  return 0;
}
