// SPDX-License-Identifier: MIT
// zebsim: the command-line tool for bus files of the simulated ZEB bus.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace zebsim {

// What the tool takes from the world around it, so tests can fix it.
struct Environment {
  std::optional<std::string> zebbus;             // ZEB_BUS, when set
  std::function<std::int64_t()> calendarnow;     // calendar seconds (UTC)
  std::function<std::uint64_t()> random;         // serial numbers of added devices
};

// Runs one command line (without the program name). Returns the exit status:
// 0 done, 1 failed, 2 a usage error or a bus file that is missing, invalid or in use.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const Environment& environment);

}  // namespace zebsim
