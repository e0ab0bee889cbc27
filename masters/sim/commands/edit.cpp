// SPDX-License-Identifier: MIT
#include "edit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "sim/busfile.h"
#include "vocabulary/families.h"
#include "sim/devices/memory64k.h"

namespace zebsim {

namespace {

using sim::clockmemory::pagesize;

constexpr std::uint64_t maxcount = 9223372036854775807ull;  // the bus file's counts are signed 64-bit

const std::string zeropage(2 * pagesize, '0');

// The entry of a port, listed with an adapter when the file has none; ports stay in order.
nlohmann::json& ensureport(nlohmann::json& document, int port) {
  if (nlohmann::json* entry = portentry(document, port)) return *entry;
  auto& ports = document["ports"];
  ports.push_back({{"port", port}, {"adapter", true}});
  std::sort(ports.begin(), ports.end(), [](const nlohmann::json& a, const nlohmann::json& b) { return a["port"] < b["port"]; });
  return *portentry(document, port);
}

}  // namespace

void adddevice(nlohmann::json& document, int port, const buslink::RomData& rom) {
  for (const auto& device : alldevices(document))
    if (device.rom == rom)
      throw Failure("a device with ROM " + sim::romtext(rom) + " is already on port " + std::to_string(device.port));
  nlohmann::json& entry = ensureport(document, port);
  // Seven bytes when the check byte is the CRC, as the demo bus writes them.
  const bool computed = vocabulary::crc8(std::span(rom.data(), 7)) == rom[7];
  entry["devices"].push_back({{"rom", computed ? sim::hextext(rom.data(), 7, true) : sim::romtext(rom)}});
}

void removedevice(nlohmann::json& document, const DeviceEntry& device) {
  auto& devices = (*portentry(document, device.port))["devices"];
  devices.erase(devices.begin() + static_cast<std::ptrdiff_t>(device.index));
}

void setadapter(nlohmann::json& document, int port, const std::string& state, bool force) {
  if (state != "on" && state != "off" && state != "none")
    throw UsageError("adapter state '" + state + "': on, off or none");
  nlohmann::json* entry = portentry(document, port);
  if (state == "none") {
    if (entry == nullptr) return;
    const std::size_t devices = entry->contains("devices") ? (*entry)["devices"].size() : 0;
    if (devices > 0 && !force)
      throw Failure("port " + std::to_string(port) + " holds " + std::to_string(devices) +
                    " device(s), which would go with it; remove them first, or add --force");
    auto& ports = document["ports"];
    ports.erase(std::find_if(ports.begin(), ports.end(), [port](const nlohmann::json& e) { return e["port"] == port; }));
    return;
  }
  ensureport(document, port)["adapter"] = state == "on";
}

void setpage(nlohmann::json& fields, std::uint8_t family, int page, const std::vector<std::uint8_t>& bytes,
             std::int64_t now) {
  std::array<std::uint8_t, pagesize> data{};
  std::copy(bytes.begin(), bytes.end(), data.begin());
  if (isclockfamily(family) && page == sim::clockmemory::memorypages) {
    storeregisters(fields, data, now);
    return;
  }
  const int pages = isclockfamily(family) ? sim::clockmemory::memorypages
                    : family == memoryfamily ? sim::memorypages
                                             : 0;
  if (pages == 0) throw Failure(vocabulary::familyname(family) + " has no memory pages");
  const int last = isclockfamily(family) ? pages : pages - 1;
  if (page < 0 || page > last)
    throw Failure("a " + vocabulary::familyname(family) + " has pages 0 to " + std::to_string(last) + ", not " +
                  std::to_string(page));
  if (!fields.contains("pages")) fields["pages"] = nlohmann::json::array();
  auto& list = fields["pages"];
  while (list.size() <= static_cast<std::size_t>(page)) list.push_back(zeropage);
  list[page] = sim::hextext(data.data(), data.size());
}

std::uint32_t parsevalue(const std::string& text, std::uint32_t current, bool calendar, std::int64_t now) {
  std::int64_t base = 0;
  std::string rest = text;
  if (calendar && rest.starts_with("now")) {
    base = now;
    rest = rest.substr(3);
    if (rest.empty()) rest = "+0";
  } else if (rest.starts_with("+")) {
    base = current;
  } else {
    return static_cast<std::uint32_t>(parsecount(text, 0xFFFFFFFFu, "value"));
  }
  if (rest.size() < 2 || (rest[0] != '+' && rest[0] != '-'))
    throw UsageError("value '" + text + "': expected " + (calendar ? "now, now+N, now-N, " : "") + "+N or a whole number");
  const auto step = static_cast<std::int64_t>(parsecount(rest.substr(1), 0xFFFFFFFFu, "value"));
  const std::int64_t value = rest[0] == '+' ? base + step : base - step;
  if (value < 0 || value > 0xFFFFFFFFll) throw UsageError("value '" + text + "' falls outside 0 to 4294967295");
  return static_cast<std::uint32_t>(value);
}

namespace {

std::string kindname(std::string kind) {
  std::replace(kind.begin(), kind.end(), '_', '-');
  return kind;
}

void wantvalues(const std::string& kind, const std::vector<std::string>& values, std::size_t least, std::size_t most,
                const char* form) {
  if (values.size() < least || values.size() > most) throw UsageError("fault " + kind + " takes " + form);
}

}  // namespace

bool isportfault(const std::string& kind) {
  const std::string name = kindname(kind);
  return name == "held-low" || name == "noise" || name == "adapter-stops";
}

bool isdevicefault(const std::string& kind) {
  const std::string name = kindname(kind);
  return name == "leave" || name == "mute";
}

void addfault(nlohmann::json& entry, const std::string& kind, const std::vector<std::string>& values) {
  const std::string name = kindname(kind);
  nlohmann::json faults = entry.value("faults", nlohmann::json::object());
  if (name == "held-low" || name == "mute") {
    wantvalues(name, values, 0, 0, "no values");
    faults[name == "mute" ? "mute" : "held_low"] = true;
  } else if (name == "noise") {
    wantvalues(name, values, 1, 2, "PROBABILITY [SEED]");
    char* end = nullptr;
    const double probability = std::strtod(values[0].c_str(), &end);
    if (values[0].empty() || *end != '\0' || !std::isfinite(probability) || probability < 0 || probability > 1)
      throw UsageError("noise probability '" + values[0] + "': a number from 0 to 1");
    nlohmann::json noise = {{"probability", probability}};
    if (values.size() == 2) noise["seed"] = parsecount(values[1], maxcount, "noise seed");
    faults["noise"] = noise;
  } else if (name == "adapter-stops") {
    wantvalues(name, values, 1, 1, "CYCLES");
    faults["adapter_stops_after"] = parsecount(values[0], maxcount, "cycle count");
  } else if (name == "leave") {
    wantvalues(name, values, 1, 2, "SLOTS [BACK]");
    faults["leave_after"] = parsecount(values[0], maxcount, "slot count");
    if (values.size() == 2) faults["back_after"] = parsecount(values[1], maxcount, "slot count");
    else faults.erase("back_after");
  } else {
    throw UsageError("unknown fault '" + kind + "': held-low, noise, adapter-stops, leave or mute");
  }
  entry["faults"] = faults;
}

bool clearfault(nlohmann::json& entry, const std::optional<std::string>& kind) {
  if (!entry.contains("faults")) return false;
  auto& faults = entry["faults"];
  bool cleared = false;
  if (!kind) {
    cleared = !faults.empty();
    faults = nlohmann::json::object();
  } else {
    const std::string name = kindname(*kind);
    const char* keys[2] = {nullptr, nullptr};
    if (name == "held-low") keys[0] = "held_low";
    else if (name == "noise") keys[0] = "noise";
    else if (name == "adapter-stops") keys[0] = "adapter_stops_after";
    else if (name == "leave") keys[0] = "leave_after", keys[1] = "back_after";
    else if (name == "mute") keys[0] = "mute";
    else throw UsageError("unknown fault '" + *kind + "': held-low, noise, adapter-stops, leave or mute");
    for (const char* key : keys)
      if (key != nullptr && faults.contains(key)) cleared = faults.erase(key) > 0 || cleared;
  }
  if (faults.empty()) entry.erase("faults");
  return cleared;
}

}  // namespace zebsim
