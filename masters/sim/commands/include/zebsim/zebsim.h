// SPDX-License-Identifier: MIT
// zebsim: the command-line tool for bus files of the simulated ZEB bus.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zebsim {

// What the tool takes from the world around it, so tests can fix it.
struct Environment {
  std::optional<std::string> zebbus;             // ZEB_BUS, when set
  std::function<std::int64_t()> calendarnow;     // calendar seconds (UTC)
  std::function<std::uint64_t()> random;         // serial numbers of added devices
  // Carries a command line out on the bus a zebd server serves on `socket` (empty: the
  // default one), for ZEB_BUS=zebd[:SOCKET]; returns the exit status.
  std::function<int(const std::string& socket, const std::vector<std::string>& args, std::ostream& out,
                    std::ostream& err)>
      served;
};

// A bus that a server holds: its bus file's document as the bus stands, and the path the
// messages name.
struct HeldBus {
  nlohmann::json document;
  std::string path;
};

// Runs one command line (without the program name). Returns the exit status:
// 0 done, 1 failed, 2 a usage error or a bus file that is missing, invalid or in use.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const Environment& environment);
// The same on a bus a server holds, for the server: the document takes the command's
// change (init replaces it only with --force); --bus is refused.
int runon(const std::vector<std::string>& args, HeldBus& held, std::ostream& out, std::ostream& err,
          const Environment& environment);
// The command line as a log shows it: never the text a page is set to.
std::string logtext(const std::vector<std::string>& args);

}  // namespace zebsim
