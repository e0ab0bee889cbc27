// SPDX-License-Identifier: MIT
// What zebsim prints: the bus in search order, a device's contents, the faults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>

#include <nlohmann/json.hpp>

#include "document.h"

namespace zebsim {

// One line per port and per device.
void showbus(std::ostream& out, const nlohmann::json& document);
nlohmann::json busjson(const nlohmann::json& document);

// Calendar seconds as "2026-12-31 00:00:00 UTC".
std::string utctext(std::int64_t seconds);

// A device's pages (or one of them); a KT6208's registers decoded as they stand at `now`;
// a KT5102's subkey IDs and data, never their passwords.
void dumpdevice(std::ostream& out, const nlohmann::json& document, const DeviceEntry& device,
                std::optional<int> page, std::int64_t now);

// Every fault of the file, or "no faults".
void showfaults(std::ostream& out, const nlohmann::json& document);

}  // namespace zebsim
