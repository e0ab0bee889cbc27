// SPDX-License-Identifier: MIT
// zeb dump and load: a button's whole memory, to and from a file.
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "command.h"
#include "text.h"
#include "vocabulary/hex.h"

namespace zeb {

using zebkit::Error;
using zebkit::ErrorKind;

namespace {

// More than any memory's hex with generous white space: a bigger input is no memory image.
constexpr std::size_t mostinput = 1 << 20;

// A file that cannot be read or written: status 1, kind "file".
[[noreturn]] void filefailure(const std::string& what, const std::string& name) {
  throw FileError(what + " '" + name + "': " + std::strerror(errno));
}

// Runs `body` on the button's memory as one range.
template <typename Body>
void onmemory(Located& located, Body body) {
  const zebkit::Rom& rom = located.button.rom;
  if (rom.family() == zebkit::familymemory64k) {
    zebkit::MemoryButton memory(located.session, rom);
    body(static_cast<zebkit::PagedMemory&>(memory));
  } else if (zebkit::isclockfamily(rom.family())) {
    zebkit::ClockButton memory(located.session, rom);
    body(static_cast<zebkit::PagedMemory&>(memory));
  } else {
    throw Error(ErrorKind::wrongfamily, "button " + rom.text() + " is a " + rom.familyname() +
                                            ": memory is on a KT6208, KT6241 or 64-kbit memory");
  }
}

// "zeb dump: 2048 of 8192 bytes" on a terminal, written over as it grows.
zebkit::Progress progressline(const Context& context) {
  if (!context.environment.progress || context.err == nullptr) return {};
  std::ostream& err = *context.err;
  const std::string name = context.command.name;
  return [&err, name](std::size_t done, std::size_t total) {
    err << "\rzeb " << name << ": " << done << " of " << total << " bytes" << (done == total ? "\n" : "")
        << std::flush;
  };
}

std::string hexlines(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  for (std::size_t at = 0; at < bytes.size(); at += 32)
    text += hextext(std::span(bytes).subspan(at, std::min<std::size_t>(32, bytes.size() - at))) + '\n';
  return text;
}

std::vector<std::uint8_t> fromhex(const std::string& text, const std::string& name) {
  vocabulary::HexFault fault;
  std::vector<std::uint8_t> bytes = vocabulary::readhex(text, fault);
  if (fault.kind == vocabulary::HexFault::Kind::notdigit)
    throw UsageError(name + ": character " + std::to_string(fault.at + 1) + " is not a hex digit");
  if (fault.kind == vocabulary::HexFault::Kind::odd) throw UsageError(name + ": an odd number of hex digits");
  return bytes;
}

std::string readall(std::istream& in, const std::string& name) {
  std::string text;
  char buffer[4096];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (text.size() > mostinput) throw UsageError(name + " holds more than " + std::to_string(mostinput) + " bytes");
  }
  if (in.bad()) filefailure("cannot read", name);
  return text;
}

bool standardstream(const Context& context) { return context.words.size() < 2 || context.words[1] == "-"; }

}  // namespace

void dump(Context& context) {
  wantwords(context, 1, 2);
  std::vector<std::uint8_t> bytes;
  onbutton(context, context.words[0], [&](Located& located) {
    onmemory(located, [&](zebkit::PagedMemory& memory) { bytes = memory.read(0, memory.size(), progressline(context)); });
  });
  const std::string text = context.flag("--hex") ? hexlines(bytes) : std::string(bytes.begin(), bytes.end());
  // The file is made only now, so a failed read leaves what was there.
  if (standardstream(context)) {
    context.out << text;
    return;
  }
  const std::string& name = context.words[1];
  std::ofstream file(name, std::ios::binary | std::ios::trunc);
  if (!file) filefailure("cannot create", name);
  file << text;
  file.close();
  if (!file) filefailure("cannot write", name);
}

void load(Context& context) {
  wantwords(context, 1, 2);
  // All of the input first: a short or unreadable one writes nothing.
  std::string text;
  const std::string name = standardstream(context) ? "standard input" : context.words[1];
  if (standardstream(context)) {
    if (context.environment.in == nullptr) throw UsageError("no standard input to load from");
    text = readall(*context.environment.in, name);
  } else {
    std::ifstream file(name, std::ios::binary);
    if (!file) filefailure("cannot open", name);
    text = readall(file, name);
  }
  const std::vector<std::uint8_t> bytes =
      context.flag("--hex") ? fromhex(text, name) : std::vector<std::uint8_t>(text.begin(), text.end());
  onbutton(context, context.words[0], [&](Located& located) {
    onmemory(located, [&](zebkit::PagedMemory& memory) {
      if (bytes.size() != memory.size())
        throw UsageError(name + " holds " + std::to_string(bytes.size()) + " bytes, the memory of " +
                         located.button.rom.text() + " " + std::to_string(memory.size()) + "; nothing written");
      memory.write(0, bytes, progressline(context));
    });
    context.out << bytes.size() << " bytes of " << located.button.rom.text() << " loaded and read back\n";
  });
}

}  // namespace zeb
