// SPDX-License-Identifier: MIT
#include "document.h"

#include <algorithm>
#include <cctype>

#include "sim/busfile.h"
#include "vocabulary/families.h"
#include "vocabulary/rom.h"

namespace zebsim {

namespace {

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string withoutspaces(const std::string& text) {
  std::string result;
  for (const char c : text)
    if (c != ' ') result += c;
  return result;
}

bool ishex(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

}  // namespace

std::string portaddress(int port) {
  const char* address = vocabulary::portaddress(port);
  return address != nullptr ? address : "?";
}

const nlohmann::json* portentry(const nlohmann::json& document, int port) {
  if (!document.contains("ports")) return nullptr;
  for (const auto& entry : document["ports"])
    if (entry["port"] == port) return &entry;
  return nullptr;
}

nlohmann::json* portentry(nlohmann::json& document, int port) {
  return const_cast<nlohmann::json*>(portentry(static_cast<const nlohmann::json&>(document), port));
}

nlohmann::json& deviceentry(nlohmann::json& document, const DeviceEntry& device) {
  return (*portentry(document, device.port))["devices"][device.index];
}

const nlohmann::json& deviceentry(const nlohmann::json& document, const DeviceEntry& device) {
  return (*portentry(document, device.port))["devices"][device.index];
}

std::vector<DeviceEntry> portdevices(const nlohmann::json& document, int port) {
  std::vector<DeviceEntry> devices;
  const nlohmann::json* entry = portentry(document, port);
  if (entry == nullptr || !entry->contains("devices")) return devices;
  const auto& list = (*entry)["devices"];
  for (std::size_t i = 0; i < list.size(); ++i)
    devices.push_back({port, i, sim::parserom(list[i]["rom"].get<std::string>())});
  std::stable_sort(devices.begin(), devices.end(),
                   [](const DeviceEntry& a, const DeviceEntry& b) { return vocabulary::busorderless(a.rom, b.rom); });
  return devices;
}

std::vector<DeviceEntry> alldevices(const nlohmann::json& document) {
  std::vector<DeviceEntry> devices;
  for (int port = 1; port <= portcount; ++port) {
    const auto some = portdevices(document, port);
    devices.insert(devices.end(), some.begin(), some.end());
  }
  return devices;
}

DeviceEntry finddevice(const nlohmann::json& document, const std::string& text) {
  const vocabulary::RomPrefix prefix = vocabulary::romprefix(text);
  if (!prefix.error.empty()) throw UsageError(prefix.error);
  const std::vector<DeviceEntry> devices = alldevices(document);
  std::vector<buslink::RomData> roms;
  for (const auto& device : devices) roms.push_back(device.rom);
  std::vector<DeviceEntry> found;
  for (const std::size_t index : vocabulary::romsbeginning(prefix.digits, roms)) found.push_back(devices[index]);
  if (found.empty()) throw Failure("no device with ROM " + text + " in the bus file");
  if (found.size() > 1) {
    std::string list;
    for (const auto& device : found) list += (list.empty() ? "" : ", ") + sim::romtext(device.rom);
    throw Failure("ROM " + text + " is ambiguous: it begins " + list);
  }
  return found.front();
}


bool isport(const std::string& text) {
  std::string digit = upper(text);
  if (digit.starts_with("LPT")) digit = digit.substr(3);
  return digit == "1" || digit == "2" || digit == "3";
}

int parseport(const std::string& text) {
  if (!isport(text)) throw UsageError("port '" + text + "': ports are 1, 2 and 3 (LPT1 to LPT3)");
  return text.back() - '0';
}

std::uint8_t parsefamily(const std::string& text) {
  std::string code = upper(text);
  if (code.starts_with("0X")) code = code.substr(2);
  if (code.size() > 1 && code.back() == 'H') code.pop_back();
  if (!code.empty() && code.size() <= 2 && ishex(code)) return static_cast<std::uint8_t>(std::stoi(code, nullptr, 16));

  // A model name, or a prefix of only one.
  std::vector<std::uint8_t> matches;
  std::string names;
  for (int family = 0; family < 256; ++family) {
    const char* model = vocabulary::modelname(static_cast<std::uint8_t>(family));
    if (model == nullptr) continue;
    const std::string name = upper(model);
    names += (names.empty() ? "" : ", ") + std::string(model);
    if (name == upper(text)) return static_cast<std::uint8_t>(family);
    if (!text.empty() && name.starts_with(upper(text))) matches.push_back(static_cast<std::uint8_t>(family));
  }
  if (matches.size() == 1) return matches.front();
  throw UsageError("family '" + text + "' is " + (matches.empty() ? "unknown" : "ambiguous") +
                   ": give a hex code (04, 0Ch) or a model name (" + names + ")");
}

std::array<std::uint8_t, 6> parseserial(const std::string& text) {
  const std::string digits = withoutspaces(text);
  if (digits.size() != 12 || !ishex(digits))
    throw UsageError("serial '" + text + "': six bytes of hex expected, as in '3C 1A 00 00 00 00'");
  std::array<std::uint8_t, 6> serial{};
  for (int i = 0; i < 6; ++i) serial[i] = static_cast<std::uint8_t>(std::stoi(digits.substr(2 * i, 2), nullptr, 16));
  return serial;
}

std::uint64_t parsecount(const std::string& text, std::uint64_t max, const std::string& what) {
  const bool digits =
      !text.empty() && text.size() <= 20 &&
      std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
  // Twenty digits can still overflow 64 bits: compare before multiplying.
  std::uint64_t value = 0;
  bool inrange = digits;
  for (std::size_t i = 0; inrange && i < text.size(); ++i) {
    const auto digit = static_cast<std::uint64_t>(text[i] - '0');
    if (value > (max - digit) / 10) inrange = false;
    else value = value * 10 + digit;
  }
  if (!digits) throw UsageError(what + " '" + text + "' is not a whole number");
  if (!inrange) throw UsageError(what + " '" + text + "' is above " + std::to_string(max));
  return value;
}

}  // namespace zebsim
