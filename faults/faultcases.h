// SPDX-License-Identifier: MIT
// The buses the programs run on: one bus with a button of every family on two ports, and
// the faults laid over it, from a table of kinds and from random combinations.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace faults {

// Port 1: KT6208, KT5102, family 0Ch memory, family 01h; port 2: KT6241, KT5137; port 3 a
// printer port. Every content differs from what the programs write, so a write shows.
nlohmann::json basebus();

struct FaultCase {
  std::string name;
  // {"ports": {"1": port faults}, "devices": {"04": device faults for ROMs beginning 04}}
  nlohmann::json faults;
  bool endofinput = false;  // no words on standard input
  bool noisy() const;
};

const std::vector<FaultCase>& faulttable();

// A random combination: faults on any port and device, from a fixed seed.
FaultCase randomcase(std::uint32_t seed);
// The words piped to a console tool for a random case: some short, some overlong, at times
// too few.
std::vector<std::string> randomwords(std::uint32_t seed, std::size_t wanted);
int randompasses(std::uint32_t seed);

nlohmann::json withfaults(const nlohmann::json& bus, const FaultCase& faultcase);

}  // namespace faults
