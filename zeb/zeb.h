// SPDX-License-Identifier: MIT
// zeb: buttons on the ZEB bus from the command line, on any backend.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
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
  // Whether the reader of standard output went away (a closed pipe).
  std::function<bool()> readergone;
};

// The exit statuses.
inline constexpr int donestatus = 0;
inline constexpr int buttonstatus = 1;      // a button failed or was not found
inline constexpr int usagestatus = 2;       // a usage error, or a bus that cannot be opened
inline constexpr int lostsavestatus = 3;    // a write whose save of the bus file failed
inline constexpr int outputstatus = 4;      // the command was done, but its output could not be written

// Runs one command line (without the program name). Returns the exit status.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const Environment& environment);

// What the command was done with, when writing its output failed.
struct OutputFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The watch command: one line per button that arrives or leaves, until `watching` says stop.
void watch(zebkit::Bus& bus, bool json, bool clock, std::ostream& out, const Environment& environment);

}  // namespace zeb
