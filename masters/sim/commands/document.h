// SPDX-License-Identifier: MIT
// The bus file as zebsim sees it: ports and device entries of the JSON document,
// and the command-line forms that name them.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "zebkit/buslink/types.h"
#include "sim/devices/memory64k.h"
#include "sim/devices/subkey.h"
#include "sim/devices/clockmemoryediting.h"

namespace zebsim {

// The clock family's fields and names, kept with its model.
using sim::clockmemory::Counter;
using sim::clockmemory::counters;
using sim::clockmemory::findbit;
using sim::clockmemory::findcounter;
using sim::clockmemory::isclockfamily;
using sim::clockmemory::RegisterBit;
using sim::clockmemory::registerbits;
using sim::clockmemory::RegisterPage;
using sim::clockmemory::registersat;
using sim::clockmemory::registerword;
using sim::clockmemory::setregisterword;
using sim::clockmemory::storeregisters;

// A command line that does not say what to do: status 2 and the command's usage.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A command that could not be carried out.
struct Failure : std::runtime_error {
  explicit Failure(const std::string& message, int status = 1) : std::runtime_error(message), status(status) {}
  int status;
};

inline constexpr int portcount = 3;

// "378h" for port 1, as the programs print the table addresses.
std::string portaddress(int port);

// Where a device sits in the document.
struct DeviceEntry {
  int port;
  std::size_t index;  // in the port's "devices"
  buslink::RomData rom;
};

// The devices of one port in search order.
std::vector<DeviceEntry> portdevices(const nlohmann::json& document, int port);
// Every device, port 1 to 3, each port in search order.
std::vector<DeviceEntry> alldevices(const nlohmann::json& document);

// The entry of a port, or nullptr when the file does not list it.
const nlohmann::json* portentry(const nlohmann::json& document, int port);
nlohmann::json* portentry(nlohmann::json& document, int port);
nlohmann::json& deviceentry(nlohmann::json& document, const DeviceEntry& device);
const nlohmann::json& deviceentry(const nlohmann::json& document, const DeviceEntry& device);

// The one device whose ROM begins with the hex digits of `text` (spaces optional, one
// byte at least). UsageError when it is not such a text, Failure when none or several match.
DeviceEntry finddevice(const nlohmann::json& document, const std::string& text);

// Families whose contents zebsim knows beyond the KT6208's (registers.h), by the codes of
// the device models that keep those contents.
inline bool issubkeyfamily(std::uint8_t family) { return family == sim::familykt5102 || family == sim::familykt5137; }
inline constexpr std::uint8_t memoryfamily = sim::familymemory64k;


// Command-line values; each throws UsageError naming the value.
bool isport(const std::string& text);  // 1 to 3 or LPT1 to LPT3
int parseport(const std::string& text);
std::uint8_t parsefamily(const std::string& text);            // hex code or model name
std::array<std::uint8_t, 6> parseserial(const std::string& text);  // six bytes of hex
std::uint64_t parsecount(const std::string& text, std::uint64_t max, const std::string& what);

}  // namespace zebsim
