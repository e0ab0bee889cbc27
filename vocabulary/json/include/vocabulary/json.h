// SPDX-License-Identifier: MIT
// Events, buttons, times and errors as JSON: the one form that zeb, zebd, zeb-mqtt and the
// Python module print, so a script reads any of them the same way. Kept out of the core
// target so that the device models never see the JSON library.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "zebkit/buslink/types.h"
#include "vocabulary/time.h"

namespace vocabulary {

// The model name of the family, or null for a family without one: a script tests for
// null rather than parse "family 01h".
nlohmann::json modeljson(std::uint8_t family);

// {"rom", "family", "model", "serial", "check", "check_valid"}: the ROM as the programs
// print it, its parts as hex, and whether byte 7 is the CRC-8 of bytes 0 to 6.
nlohmann::json buttonjson(const buslink::RomData& rom);

// {"event", "time", "port", "rom", "model"}: `event` is "arrived" or "left".
nlohmann::json eventjson(std::string_view event, std::chrono::system_clock::time_point time, int port,
                         const buslink::RomData& rom);

// An event of eventjson's form read back; nothing when a field is missing or of another form.
struct EventFields {
  std::string event;
  std::chrono::sys_seconds time;
  int port = 0;
  buslink::RomData rom{};
};
std::optional<EventFields> parseevent(const nlohmann::json& event);

// {"kind", "message"}: `kind` one word naming what went wrong ("notfound"), `message`
// the line a person reads.
nlohmann::json errorjson(std::string_view kind, std::string_view message);

}  // namespace vocabulary
