// SPDX-License-Identifier: MIT
// The register page of a KT6208/KT6241 entry in the bus file, as it stands at a calendar
// second, and the names its fields and bits go by when zebsim shows and edits them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "sim/devices/clockmemory.h"

namespace sim::clockmemory {

bool isclockfamily(std::uint8_t family);

// The page brought up to `now`: the clock and timer advanced from "saved_at" as the
// button runs them, alarm flags set on the way.
RegisterPage registersat(const nlohmann::json& fields, std::int64_t now);
// Stores `page` as it stands at `now`.
void storeregisters(nlohmann::json& fields, const RegisterPage& page, std::int64_t now);

std::uint32_t registerword(const RegisterPage& page, int offset);
void setregisterword(RegisterPage& page, int offset, std::uint32_t value);

// A bit of 200h (byte 0) or 201h (byte 1).
struct RegisterBit {
  const char* name;
  int byte;
  int bit;
};
// The sixteen bits, 200h bit 7 first; the two don't-care bits are XXX7 and XXX6.
extern const RegisterBit registerbits[16];
std::optional<RegisterBit> findbit(const std::string& name);  // any case

// A counter with its alarm, enable bit and flag.
struct Counter {
  const char* name;      // clock, timer, cycles
  const char* label;     // as the dump shows it
  int offset;            // the 4-byte count
  int alarmoffset;       // the 4-byte alarm
  std::uint8_t enable;   // in 200h
  std::uint8_t flag;     // in 200h
  bool dated;            // a seconds count, shown as a date
};
extern const Counter counters[3];
std::optional<Counter> findcounter(const std::string& name);

}  // namespace sim::clockmemory
