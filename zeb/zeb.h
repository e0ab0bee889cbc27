// SPDX-License-Identifier: MIT
// zeb: buttons on the ZEB bus from the command line, on any backend.
#pragma once

#include <chrono>
#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "zebkit/zebkit.h"

namespace zeb {

// What the tool takes from the world around it, so tests can fix it.
struct Environment {
  std::optional<std::string> zebbus;  // ZEB_BUS, when set
  std::optional<std::string> trace;   // ZEB_TRACE, when set
  std::optional<std::string> wait;    // ZEB_WAIT, when set
  // The calendar: `now`, the times watch prints, the simulated buttons' clocks.
  std::function<std::chrono::sys_seconds()> now;
  // A password, asked with `prompt` (twice to confirm when `confirm`); nothing when none came.
  std::function<std::optional<std::string>(const std::string& prompt, bool confirm)> password;
  // Whether watch goes on; false once interrupted. Asked at least ten times a second.
  std::function<bool()> watching;
  // Whether standard error is a terminal, where dump and load show their progress.
  bool progress = false;
  // Standard input and output for dump and load without a FILE; unset, nothing is there.
  std::istream* in = nullptr;
  // Whether the reader of standard output went away (a closed pipe).
  std::function<bool()> readergone;
};

// The exit statuses, one per kind of failure.
inline constexpr int donestatus = 0;
inline constexpr int failedstatus = 1;       // anything else: a file that cannot be read or written, ...
inline constexpr int usagestatus = 2;        // a usage error or a bad argument; a bus that cannot be opened
inline constexpr int lostsavestatus = 3;     // a write whose save of the bus file failed
inline constexpr int outputstatus = 4;       // the command was done, but its output could not be written
inline constexpr int notfoundstatus = 5;     // no such button, or it does not answer
inline constexpr int stoppedstatus = 6;      // the button stopped answering in the middle
inline constexpr int readbackstatus = 7;     // what was read back is not what was written
inline constexpr int wrongfamilystatus = 8;  // the button has no such memory or command
inline constexpr int noadapterstatus = 9;    // no adapter on the port

// Runs one command line (without the program name). Returns one of the statuses above.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const Environment& environment);

// What the command was done with, when writing its output failed.
struct OutputFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The watch command: one line per button that arrives or leaves (on `port` only, when
// given), until `watching` says stop. On a served bus, a server that went away and came
// back is told on `err`; with `giveup`, a server away that long ends the watch (status 1).
void watch(zebkit::Bus& bus, bool json, bool clock, std::optional<int> port, std::ostream& out,
           const Environment& environment, std::ostream* err = nullptr,
           std::optional<std::chrono::milliseconds> giveup = std::nullopt);

}  // namespace zeb
