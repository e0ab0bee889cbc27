// SPDX-License-Identifier: MIT
// The helpers every command of zeb uses.
#include "command.h"

#include "text.h"

namespace zeb {

using namespace std::chrono;
using zebkit::Error;
using zebkit::ErrorKind;

void wantwords(const Context& context, std::size_t least, std::size_t most) {
  if (context.words.size() < least) throw UsageError("too few arguments");
  if (context.words.size() > most)
    throw UsageError("unexpected argument " + shown(context.words[most]) + " (a ROM with spaces goes in quotes)");
}

sys_seconds now(const Environment& environment) {
  return environment.now ? environment.now() : floor<seconds>(system_clock::now());
}

zebkit::Found findbutton(zebkit::Bus& bus, const std::string& text) {
  const std::vector<zebkit::Found> found = bus.survey();
  std::vector<zebkit::Rom> roms;
  for (const auto& button : found) roms.push_back(button.rom);
  zebkit::Rom rom;
  try {
    rom = zebkit::Rom::find(text, roms);
  } catch (const Error& error) {
    if (error.kind() == ErrorKind::badargument) throw UsageError(error.what());
    throw;
  }
  for (const auto& button : found)
    if (button.rom == rom) return button;
  throw Error(ErrorKind::notfound, "no button " + shown(text));
}

nlohmann::json buttonjson(const zebkit::Rom& rom) {
  const std::uint8_t family = rom.family();
  const std::string name = rom.familyname();
  return {{"rom", rom.text()},
          {"family", hextext(std::span(&family, 1))},
          {"model", name.starts_with("family ") ? nlohmann::json(nullptr) : nlohmann::json(name)},
          {"serial", rom.text().substr(3, 17)},
          {"check", rom.text().substr(21)},
          {"check_valid", rom.checkvalid()}};
}

std::string portname(int port) { return "port " + std::to_string(port) + " (" + zebkit::portaddress(port) + ")"; }

}  // namespace zeb
