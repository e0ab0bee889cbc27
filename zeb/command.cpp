// SPDX-License-Identifier: MIT
// The helpers every command of zeb uses.
#include "command.h"

#include <algorithm>
#include <ctime>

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
  // Whole seconds from the host: system_clock's 64-bit nanoseconds wrap past 2262, and a
  // clock set far ahead would read as some year the button can hold.
  return environment.now ? environment.now() : sys_seconds(seconds(std::time(nullptr)));
}

namespace {

std::vector<int> portsof(const Context& context) {
  if (context.port) return {*context.port};
  std::vector<int> ports;
  for (int port = zebkit::firstport; port <= zebkit::lastport; ++port) ports.push_back(port);
  return ports;
}

std::string wheretext(const Context& context) {
  return context.port ? "on port " + std::to_string(*context.port) : "on ports 1 to 3";
}

// 7 bytes (the check byte computed) or all 8: a whole ROM, which needs no survey to pick.
bool wholerom(const std::string& text) {
  const auto digits = std::count_if(text.begin(), text.end(), [](char c) { return c != ' '; });
  return digits == 14 || digits == 16;
}

// A ROM text of 7 or 8 bytes; one that does not parse is the user's slip.
zebkit::Rom fullrom(const std::string& text) {
  try {
    return zebkit::Rom::parse(text);
  } catch (const Error& error) {
    throw UsageError(error.what());
  }
}

Error notfound(const Context& context, const zebkit::Rom& rom) {
  return Error(ErrorKind::notfound, "no button " + rom.text() + " " + wheretext(context));
}

}  // namespace

Located locate(const Context& context, const std::string& text) {
  if (wholerom(text)) {
    const zebkit::Rom rom = fullrom(text);
    // Straight to the button: the first port where it answers.
    for (const int port : portsof(context)) {
      zebkit::Session session = context.bus->session(port);
      if (session.present(rom)) return {{port, rom}, std::move(session)};
    }
    throw notfound(context, rom);
  }
  std::vector<zebkit::Found> found;
  std::optional<zebkit::Session> last;  // the last port's, open still for its button
  for (const int port : portsof(context)) {
    last.reset();
    last.emplace(context.bus->session(port));
    for (const zebkit::Rom& rom : last->survey()) found.push_back({port, rom});
  }
  std::vector<zebkit::Rom> roms;
  for (const auto& button : found) roms.push_back(button.rom);
  zebkit::Rom rom;
  try {
    rom = zebkit::Rom::find(text, roms);
  } catch (const Error& error) {
    if (error.kind() == ErrorKind::badargument) throw UsageError(error.what());
    if (context.port) throw Error(error.kind(), std::string(error.what()) + ", " + wheretext(context));
    throw;
  }
  for (const auto& button : found) {
    if (button.rom != rom) continue;
    if (last && last->port() == button.port) return {button, std::move(*last)};
    last.reset();
    return {button, context.bus->session(button.port)};
  }
  throw Error(ErrorKind::notfound, "no button " + shown(text));
}

void onbutton(const Context& context, const std::string& text, const std::function<void(Located&)>& body) {
  if (!wholerom(text)) {
    Located located = locate(context, text);
    body(located);
    return;
  }
  const zebkit::Rom rom = fullrom(text);
  for (const int port : portsof(context)) {
    zebkit::Session session = context.bus->session(port);
    if (!session.adapter()) continue;
    Located located{{port, rom}, std::move(session)};
    try {
      body(located);
      return;
    } catch (const Error& error) {
      // Not on this port: nothing was sent to it beyond the select.
      if (error.kind() != ErrorKind::notfound) throw;
    }
  }
  throw notfound(context, rom);
}

std::string portname(int port) { return "port " + std::to_string(port) + " (" + zebkit::portaddress(port) + ")"; }

}  // namespace zeb
