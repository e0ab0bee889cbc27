#include "sim/devices/memory64k.h"

#include <algorithm>
#include <string>

#include "sim/devices/hexfield.h"

namespace sim {

void MemoryChip::reset() {
  memory.fill(0);
  scratchpad.fill(0);
  target = 0;
  es = 0;
  endcommand();
}

void MemoryChip::endcommand() {
  step = Step::idle;
  command = 0;
  ta1 = 0;
  ta2 = 0;
  count = 0;
  position = 0;
}

MemoryButton::MemoryButton(const buslink::RomData& rom) : Device(rom, true) { chip_.reset(); }

void MemoryButton::selected() {
  chip_.endcommand();
  chip_.step = MemoryChip::Step::command;
}

std::optional<std::uint8_t> MemoryButton::sendbyte() {
  using Step = MemoryChip::Step;
  switch (chip_.step) {
    case Step::sendauth: {
      const std::uint8_t auth[3] = {static_cast<std::uint8_t>(chip_.target & 0xFF),
                                    static_cast<std::uint8_t>(chip_.target >> 8), chip_.es};
      return auth[chip_.count];
    }
    case Step::sending:
      return chip_.scratchpad[chip_.position];
    case Step::reading:
      return chip_.memory[chip_.position];
    default:
      return std::nullopt;
  }
}

void MemoryButton::addressdone() {
  using Step = MemoryChip::Step;
  const int address = chip_.ta1 | chip_.ta2 << 8;
  switch (chip_.command) {
    case memorycmd::writescratch:
      chip_.target = static_cast<std::uint16_t>(address);
      chip_.position = chip_.ta1 & esending;
      chip_.es = static_cast<std::uint8_t>(chip_.position);  // AA and PF clear
      chip_.step = Step::writing;
      return;
    case memorycmd::readmemory:
      chip_.position = address;
      chip_.step = address < memorysize ? Step::reading : Step::idle;
      return;
    default:  // copy: E/S comes next
      chip_.step = Step::copyauth;
      return;
  }
}

void MemoryButton::copy(std::uint8_t es) {
  // Only a master that read the scratchpad's authorisation back may copy it.
  if (chip_.ta1 != (chip_.target & 0xFF) || chip_.ta2 != (chip_.target >> 8) || es != chip_.es) return;
  const int page = chip_.target & ~esending;
  for (int offset = chip_.target & esending; offset <= (chip_.es & esending); ++offset)
    if (page + offset < memorysize) chip_.memory[page + offset] = chip_.scratchpad[offset];
  chip_.es |= escopied;
  markchanged();
}

void MemoryButton::bytedone(std::uint8_t bus) {
  using Step = MemoryChip::Step;
  switch (chip_.step) {
    case Step::idle:
      return;
    case Step::command:
      chip_.command = bus;
      switch (bus) {
        case memorycmd::writescratch:
        case memorycmd::copyscratch:
        case memorycmd::readmemory:
          chip_.step = Step::ta1;
          return;
        case memorycmd::readscratch:
          chip_.count = 0;
          chip_.step = Step::sendauth;
          return;
        default:
          chip_.step = Step::idle;
          return;
      }
    case Step::ta1:
      chip_.ta1 = bus;
      chip_.step = Step::ta2;
      return;
    case Step::ta2:
      chip_.ta2 = bus;
      addressdone();
      return;
    case Step::writing:
      // Bytes past the end of the scratchpad are not taken.
      if (chip_.position < memorypagesize) {
        chip_.scratchpad[chip_.position] = bus;
        chip_.es = static_cast<std::uint8_t>(chip_.position);
        ++chip_.position;
      }
      return;
    case Step::sendauth:
      if (++chip_.count < 3) return;
      chip_.position = chip_.target & esending;
      chip_.step = Step::sending;
      return;
    case Step::sending:
      if (++chip_.position > (chip_.es & esending)) chip_.endcommand();
      return;
    case Step::copyauth:
      copy(bus);
      chip_.endcommand();
      return;
    case Step::reading:
      if (++chip_.position == memorysize) chip_.endcommand();
      return;
  }
}

void MemoryButton::aborted() {
  if (chip_.step == MemoryChip::Step::writing && midbyte() && chip_.position < memorypagesize)
    chip_.es = static_cast<std::uint8_t>(chip_.position | espartial);
  chip_.endcommand();
}

void MemoryButton::load(const nlohmann::json& fields) {
  if (!fields.contains("pages")) return;
  const auto& pages = fields["pages"];
  if (!pages.is_array()) throw BusFileError("pages: expected a list of hex strings");
  if (pages.size() > memorypages)
    throw BusFileError("pages: " + std::to_string(pages.size()) + " pages, at most 256 expected");
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const std::string what = "page " + std::to_string(i);
    if (!pages[i].is_string()) throw BusFileError(what + ": expected a hex string");
    const auto bytes = parsehex(pages[i].get<std::string>(), memorypagesize, what);
    std::copy(bytes.begin(), bytes.end(), chip_.memory.begin() + static_cast<std::ptrdiff_t>(i) * memorypagesize);
  }
}

void MemoryButton::save(nlohmann::json& fields) const {
  // Trailing blank pages are left out: missing pages read as 00h.
  int used = memorypages;
  while (used > 0 && std::all_of(chip_.memory.begin() + (used - 1) * memorypagesize,
                                 chip_.memory.begin() + used * memorypagesize,
                                 [](std::uint8_t byte) { return byte == 0; }))
    --used;
  nlohmann::json pages = nlohmann::json::array();
  for (int page = 0; page < used; ++page)
    pages.push_back(hextext(chip_.memory.data() + page * memorypagesize, memorypagesize));
  fields["pages"] = pages;
}

std::unique_ptr<Device> makememorybutton(const buslink::RomData& rom, const DeviceContext& context) {
  (void)context;
  return std::make_unique<MemoryButton>(rom);
}

}  // namespace sim
