// SPDX-License-Identifier: MIT
// Changes zebsim makes to the bus-file document. Each leaves every field it does
// not know as it was; the caller validates the result before it is written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "document.h"

namespace zebsim {

// Plugs a device into a port, listing the port with an adapter when the file has none.
void adddevice(nlohmann::json& document, int port, const buslink::RomData& rom);
void removedevice(nlohmann::json& document, const DeviceEntry& device);

// on: a KT8030 on the port; off: a printer port without one; none: no port at the address.
// Dropping a port that holds devices takes `force`, as they go with it.
void setadapter(nlohmann::json& document, int port, const std::string& state, bool force);

// Replaces a memory page (the rest of it 00h); page 16 of a KT6208 is its register page.
void setpage(nlohmann::json& fields, std::uint8_t family, int page, const std::vector<std::uint8_t>& bytes,
             std::int64_t now);

// A count for a register: SECONDS or COUNT, "+N" from `current`, and for the clock
// also "now", "now+N" and "now-N" from the calendar. Throws UsageError.
std::uint32_t parsevalue(const std::string& text, std::uint32_t current, bool calendar, std::int64_t now);

// Fault kinds by their command-line names (held-low, noise, adapter-stops, leave, mute),
// and whether they belong to a port or to a device.
bool isportfault(const std::string& kind);
bool isdevicefault(const std::string& kind);
// Sets a fault on a port or device entry from its values, replacing one of the same kind.
void addfault(nlohmann::json& entry, const std::string& kind, const std::vector<std::string>& values);
// Removes one kind of fault, or all of them; true when something was there.
bool clearfault(nlohmann::json& entry, const std::optional<std::string>& kind);

}  // namespace zebsim
