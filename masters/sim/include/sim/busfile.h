// SPDX-License-Identifier: MIT
// The bus file: what is plugged into the simulated ports and what the buttons hold.
//
// Failing: every fault of a bus file (one that cannot be read, parsed, loaded, locked or
// saved) is a BusFileError (sim/hexfield.h) whose message names the file's field or the
// step; the table's opener turns it into the refusal of an Opened.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "sim/devices/device.h"
#include "sim/hexfield.h"
#include "sim/machine.h"
#include "vocabulary/rom.h"

namespace sim {

inline constexpr int busfileformat = 1;

// A ROM as the bus file gives it: 7 bytes (check byte computed) or 8 (taken as given), in bus
// order. Throws BusFileError naming what is wrong.
buslink::RomData parserom(const std::string& text);
using vocabulary::romtext;

// ${XDG_STATE_HOME:-$HOME/.local/state}/zebkit/bus.json; throws BusFileError without a home.
std::string defaultbuspath();
// Port 1 with an adapter and one button of each modelled family, ports 2 and 3 bare.
nlohmann::json demobus(std::int64_t now);
nlohmann::json emptybus();

// Builds the machine's ports and devices from a document. Throws BusFileError.
void loadmachine(Machine& machine, const nlohmann::json& document, const DeviceContext& context);
// Brings a machine in use from what `before` says (the document it stands as) to what `after`
// says, as a person plugs buttons in and pulls them out: ports and buttons whose entries stay
// the same keep their state, fault counts of changed entries run from now. Throws
// BusFileError, changing nothing, when `after` does not load.
void reloadmachine(Machine& machine, const nlohmann::json& before, const nlohmann::json& after,
                   const DeviceContext& context);
// A device of the machine and its entry in the document it was loaded from.
struct DeviceEntry {
  Device* device;
  nlohmann::json* fields;
};
// Every device with its entry, in document order: ports as listed, their devices as listed.
std::vector<DeviceEntry> deviceentries(Machine& machine, nlohmann::json& document);
// Writes the devices' contents back into the document, keeping every field it does not know.
void savemachine(Machine& machine, nlohmann::json& document);

}  // namespace sim
