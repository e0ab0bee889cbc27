// SPDX-License-Identifier: MIT
/// @file
/// The API's events, buttons and errors in the JSON that every face of zebkit prints
/// (docs/vocabulary.md): one encoder, so zeb, zebd, zeb-mqtt and Python cannot drift apart.
#pragma once

#include <nlohmann/json.hpp>

#include "vocabulary/json.h"
#include "zebkit/zebkit.h"

namespace zebkit {

/// {"event", "time", "port", "rom", "model"}, the time as RFC 3339 UTC text.
nlohmann::json eventjson(const Event& event);
/// {"rom", "family", "model", "serial", "check", "check_valid"}.
nlohmann::json buttonjson(const Rom& rom);
/// {"kind", "message"}, `kind` the ErrorKind's name (kindname).
nlohmann::json errorjson(const Error& error);
/// {"clock", "clock_alarm", "timer", "timer_alarm", "cycles", "cycles_alarm", "bits",
/// "registers"}: a clock button's register page, the times as RFC 3339 UTC text, the
/// counts as numbers, each of the sixteen bits by its name, the 32 bytes as hex.
nlohmann::json registersjson(const RegisterPage& page);
/// "2027-01-05T01:49:37Z".
inline std::string timetext(std::chrono::system_clock::time_point time) { return vocabulary::timetext(time); }

}  // namespace zebkit
