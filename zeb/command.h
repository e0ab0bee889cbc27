// SPDX-License-Identifier: MIT
// What zeb's commands share: the parsed command line, and the helpers they all use.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "zebkit/json.h"

#include "zeb.h"

namespace zeb {

// One command: its name, usage and help, and the options it takes.
struct Command {
  const char* name;
  const char* usage;
  const char* help;
  std::set<std::string> flags;
  std::set<std::string> values;  // options that take a value
};

// A command line, parsed for its command.
struct Context {
  const Command& command;
  std::vector<std::string> words;  // after the command name
  std::set<std::string> flags;
  std::map<std::string, std::string> values;
  std::ostream& out;
  const Environment& environment;
  zebkit::Bus* bus = nullptr;
  std::optional<int> port;  // --port: the one port to look at
  std::ostream* err = nullptr;  // where progress goes
  bool readerwent = false;  // the output's reader went away, which ended the command

  bool flag(const char* name) const { return flags.count(name) != 0; }
  const std::string* value(const char* name) const {
    const auto found = values.find(name);
    return found == values.end() ? nullptr : &found->second;
  }
};

// UsageError unless there are `least` to `most` words.
void wantwords(const Context& context, std::size_t least, std::size_t most);
// The calendar, the environment's or the host's.
std::chrono::sys_seconds now(const Environment& environment);
// A button found, with the session of its port open.
struct Located {
  zebkit::Found button;
  zebkit::Session session;
};
// The button a ROM text names, on the --port or on ports 1 to 3: a full 8-byte ROM is
// selected port by port until it answers; a shorter text is looked up by a survey.
Located locate(const Context& context, const std::string& text);
// Runs `body` on the button a ROM text names, as locate finds it; a full 8-byte ROM is
// not selected first: `body`'s own first select tells, port by port, whether it is there
// (its notfound sends it to the next port).
void onbutton(const Context& context, const std::string& text, const std::function<void(Located&)>& body);
// "port 1 (378h)".
std::string portname(int port);

// The commands.
void list(Context& context);
void read(Context& context);
void write(Context& context);
void clock(Context& context);
void subkey(Context& context);
void watchcommand(Context& context);
void dump(Context& context);
void load(Context& context);

}  // namespace zeb
