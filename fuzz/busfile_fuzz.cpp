// SPDX-License-Identifier: MIT
// Any input as a bus file, opened and saved as the programs do it. A file the programs
// refuse is fine, as long as it is left as it was; any other exception, a crash, a file
// that opens but does not come back the same after a save, or a save of only what changed
// that reads otherwise than a full one, is not.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "zebkit/buslink.h"
#include "sim/busfile.h"
#include "sim/filebus.h"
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

// A folder of this process's own, in memory where there is /dev/shm: every save fsyncs.
const std::string& busfile() {
  static const std::string path = [] {
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    static const auto folder = base / ("zebkit-busfile-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    });
    return (folder / "bus.json").string();
  }();
  return path;
}

std::string slurp(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

void fail(const char* what, const std::string& one, const std::string& other) {
  std::fprintf(stderr, "%s:\n%s\n%s\n", what, one.c_str(), other.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = busfile();
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << input;
  const sim::DeviceContext context{fixedcalendar};
  std::unique_ptr<sim::FileBus> bus;
  try {
    bus = sim::FileBus::open(path, context);
  } catch (const sim::BusFileError&) {
    if (slurp(path) != input) fail("a refused file was changed", input, slurp(path));
    return 0;
  }
  // What a program saves must open again, and save the same.
  bus->save();
  const std::string saved = slurp(path);
  bus.reset();
  bus = sim::FileBus::open(path, context);
  bus->save();
  if (slurp(path) != saved) fail("saved twice, differently", saved, slurp(path));

  Draw draw{size};
  for (std::size_t i = 0; i < size; ++i) draw.state = draw.state * 31 + data[i];
  survey(*bus, draw);
  bus.reset();
  // Saves of what changed read as a save of everything.
  const std::string changed = slurp(path);
  bus = sim::FileBus::open(path, context);
  bus->save();
  if (slurp(path) != changed) fail("a save of what changed differs from a full save", changed, slurp(path));
  return 0;
}
