// SPDX-License-Identifier: MIT
// zeb: buttons on the ZEB bus from the command line, on any backend.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "zebkit/zebkit.h"

namespace zeb {

// What the tool takes from the world around it, so tests can fix it.
struct Environment {
  std::optional<std::string> zebbus;  // ZEB_BUS, when set
  std::optional<std::string> trace;   // ZEB_TRACE, when set
  // The calendar: `now`, the times watch prints, the simulated buttons' clocks.
  std::function<std::chrono::sys_seconds()> now;
  // A password, asked with `prompt` (twice to confirm when `confirm`); nothing when none came.
  std::function<std::optional<std::string>(const std::string& prompt, bool confirm)> password;
  // Whether watch goes on with another pass; false once interrupted.
  std::function<bool()> watching;
  // Waits between two passes of watch.
  std::function<void(std::chrono::milliseconds)> pause;
};

// Runs one command line (without the program name). Returns the exit status:
// 0 done, 1 a button failed or was not found, 2 a usage error or a bus that cannot be opened,
// 3 a write whose save of the bus file failed.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const Environment& environment);

// The watch command: one line per button that arrives or leaves, until `watching` says stop.
void watch(zebkit::Bus& bus, bool json, bool clock, std::ostream& out, const Environment& environment);

}  // namespace zeb
