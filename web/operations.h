// SPDX-License-Identifier: MIT
// What the pages ask of a button: its contents to show, and (with --writes) the writes. Each
// runs whole on one session of the button's port; every failure is a zebkit::Error.
#pragma once

#include <chrono>

#include <nlohmann/json.hpp>

#include "zebkit/zebkit.h"

namespace web {

// The button's ROM (buttonjson) with its port and what it holds: "pages" as hex for
// memory, "clock" decoded (as zeb clock --json) for a clock button, "subkeys" IDs for a
// subkey button.
nlohmann::json readbutton(zebkit::Bus& bus, int port, const zebkit::Rom& rom);
// The real-time clock alone, which leaves the alarm flags as they are.
nlohmann::json readclock(zebkit::Bus& bus, int port, const zebkit::Rom& rom);

// The write a request names: {"op": "page"|"clock"|"registers"|"subkey", ...}, checked before
// anything goes to the bus (badargument). What it did, as JSON, for the reply. Secrets in the
// request (a subkey's password) are used and dropped: never in the reply or a log line.
nlohmann::json write(zebkit::Bus& bus, int port, const zebkit::Rom& rom, const nlohmann::json& request,
                     std::chrono::sys_seconds now);
// Checked as write() checks, without the bus: a request that cannot run is refused at once.
void checkwrite(const zebkit::Rom& rom, const nlohmann::json& request);
// The words a log line tells of the request, without its secrets.
std::string describe(const nlohmann::json& request);

// 32 bytes as 64 upper-case hex digits.
std::string hex(std::span<const std::uint8_t> bytes);

}  // namespace web
