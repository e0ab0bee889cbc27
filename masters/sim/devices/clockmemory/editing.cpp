// SPDX-License-Identifier: MIT
#include "sim/devices/clockmemoryediting.h"

#include <cctype>

#include "boundary/bytes.h"

namespace sim::clockmemory {

namespace {

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

bool isclockfamily(std::uint8_t family) { return family == familykt6208 || family == familykt6241; }

std::uint32_t registerword(const RegisterPage& page, int offset) { return buslink::readcount(page.data() + offset); }

void setregisterword(RegisterPage& page, int offset, std::uint32_t value) {
  buslink::writecount(page.data() + offset, value);
}

const RegisterBit registerbits[16] = {
    {"XXX7", 0, 7}, {"XXX6", 0, 6}, {"CCE", 0, 5}, {"ETE", 0, 4}, {"RTE", 0, 3}, {"CCF", 0, 2},
    {"ETF", 0, 1},  {"RTF", 0, 0},  {"DSL", 1, 7}, {"STP", 1, 6}, {"MAN", 1, 5}, {"OSC", 1, 4},
    {"RO", 1, 3},   {"WPC", 1, 2},  {"WPE", 1, 1}, {"WPR", 1, 0},
};

std::optional<RegisterBit> findbit(const std::string& name) {
  for (const auto& bit : registerbits)
    if (upper(name) == bit.name) return bit;
  return std::nullopt;
}

const Counter counters[3] = {
    {"clock", "real-time clock", regclock + 1, regclockalarm + 1, statusrte, statusrtf, true},
    {"timer", "elapsed timer", regtimer + 1, regtimeralarm + 1, statusete, statusetf, true},
    {"cycles", "cycle counter", regcycles, regcyclesalarm, statuscce, statusccf, false},
};

std::optional<Counter> findcounter(const std::string& name) {
  for (const auto& counter : counters)
    if (name == counter.name) return counter;
  return std::nullopt;
}

}  // namespace sim::clockmemory
