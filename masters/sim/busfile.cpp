// SPDX-License-Identifier: MIT
#include "sim/busfile.h"

#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

#include "sim/devicefields.h"

namespace sim {

// The vocabulary decides what is a valid rom. After a refusal parsehex() runs only for its more
// exact error; text it accepts, such as six good bytes, falls through to the general message.
buslink::RomData parserom(const std::string& text) {
  if (const auto rom = vocabulary::parserom(text)) return *rom;
  const std::string what = "rom '" + printable(text) + "'";
  parsehex(text, 8, what);  // names a character that is not hex, an odd digit, a byte too many
  throw BusFileError(what + ": 7 or 8 bytes expected");
}

std::string defaultbuspath() {
  // A relative or empty XDG_STATE_HOME is passed over in favour of HOME.
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return std::string(state) + "/zebkit/bus.json";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0')
    throw BusFileError("neither XDG_STATE_HOME nor HOME is set; give the bus file as ZEB_BUS=sim:PATH");
  return std::string(home) + "/.local/state/zebkit/bus.json";
}

nlohmann::json emptybus() {
  return {{"format", busfileformat}, {"loop_ns", Machine::defaultloopns}, {"ports", nlohmann::json::array()}};
}

nlohmann::json demobus(std::int64_t now) {
  std::uint8_t registers[32] = {};
  registers[1] = 0x10;  // OSC: the clock runs
  // The low 32 bits of the time, lowest byte first: 0x12345678 fills registers 3 to 6 with 78 56
  // 34 12.
  for (int i = 0; i < 4; ++i) registers[3 + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(now) >> (8 * i));
  std::uint8_t page0[32] = {};
  const char greeting[] = "Hello from zebkit";
  // Copies 17 characters without the closing NUL; the rest of the page stays zero.
  std::memcpy(page0, greeting, sizeof greeting - 1);

  nlohmann::json clock = {{"rom", "04 3C 1A 00 00 00 00"},
                          {"registers", hextext(registers, 32)},
                          {"saved_at", now},
                          {"pages", {hextext(page0, 32)}}};
  nlohmann::json subkey = {{"rom", "02 11 22 33 44 55 66"}};
  nlohmann::json memory = {{"rom", "0C 01 00 00 00 00 00"}};
  nlohmann::json plain = {{"rom", "01 A0 B1 C2 D3 E4 F5"}, {"overdrive", false}};
  nlohmann::json document = emptybus();
  document["ports"] = {
      {{"port", 1}, {"adapter", true}, {"devices", {clock, subkey, memory, plain}}},
      {{"port", 2}, {"adapter", false}},
      {{"port", 3}, {"adapter", false}},
  };
  return document;
}

namespace {

// Counts of slots and cycles: far beyond any run, and two of them add up without overflow.
constexpr std::int64_t maxcount = 1000000000000000000;

// Returns -1 for a missing key, so callers can tell "no such fault" from a count of 0, which takes
// effect at once. The upper bound lets callers add the count to a running counter without
// overflow.
std::int64_t count(const nlohmann::json& faults, const char* key, const std::string& where) {
  if (!faults.contains(key)) return -1;
  const auto& value = faults[key];
  // A value beyond int64 reads as negative, and is refused with the rest.
  if (!value.is_number_integer() || value.get<std::int64_t>() < 0 || value.get<std::int64_t>() > maxcount)
    throw BusFileError(where + ": fault \"" + key + "\" must be a count from 0 to " + std::to_string(maxcount));
  return value.get<std::int64_t>();
}

bool flag(const nlohmann::json& faults, const char* key, const std::string& where) {
  if (!faults.contains(key)) return false;
  if (!faults[key].is_boolean()) throw BusFileError(where + ": fault \"" + key + "\" must be true or false");
  return faults[key].get<bool>();
}

// The pointer leads into `entry` and is good only as long as that document stays unchanged; null
// means no faults are listed.
const nlohmann::json* faultsof(const nlohmann::json& entry, const std::string& where) {
  if (!entry.contains("faults")) return nullptr;
  if (!entry["faults"].is_object()) throw BusFileError(where + ": \"faults\" must be an object");
  return &entry["faults"];
}

// Counts of cycles and slots run from now: from the start of a run, or from an edit of a bus in use.
void loadportfaults(Port& port, const nlohmann::json& entry, const std::string& where) {
  const nlohmann::json* faults = faultsof(entry, where);
  if (faults == nullptr) return;
  port.bus.setheldlow(flag(*faults, "held_low", where));
  const std::int64_t stops = count(*faults, "adapter_stops_after", where);
  // The document counts from now, the adapter from its first cycle: at cycle 120, a count of 30
  // sets the stop at 150.
  port.adapter.setstopafter(stops < 0 ? -1 : port.adapter.cycles() + stops);
  if (faults->contains("noise")) {
    const auto& noise = (*faults)["noise"];
    if (!noise.is_object() || !noise.contains("probability") || !noise["probability"].is_number() ||
        noise["probability"].get<double>() < 0 || noise["probability"].get<double>() > 1)
      throw BusFileError(where + ": fault \"noise\" needs a \"probability\" from 0 to 1");
    // A missing seed counts as 0, so the noise is repeatable even when none is given.
    const std::int64_t seed = count(noise, "seed", where);
    port.bus.setnoise(noise["probability"].get<double>(), static_cast<std::uint64_t>(seed < 0 ? 0 : seed));
  }
}

void loaddevicefaults(Bus& bus, Device& device, const nlohmann::json& fields, const std::string& where) {
  const nlohmann::json* faults = faultsof(fields, where);
  if (faults == nullptr) return;
  const std::int64_t leave = count(*faults, "leave_after", where);
  // With the bus at slot 500, a leave_after of 40 and a back_after of 10 take the device out at
  // 540 and bring it back at 550. Without leave_after, setleaving() records nothing, though
  // back_after is still checked.
  bus.setleaving(device, leave < 0 ? -1 : bus.slotcount() + leave, count(*faults, "back_after", where));
  device.setmute(flag(*faults, "mute", where));
}

}  // namespace

// Fills the machine while it checks the document, so an error halfway leaves it partly loaded.
// reloadmachine() therefore tries a document on a spare machine first. The machine must not yet
// have the ports the document lists, or they are refused as listed twice.
void loadmachine(Machine& machine, const nlohmann::json& document, const DeviceContext& context) {
  if (!document.is_object()) throw BusFileError("expected a JSON object");
  // contains() comes first because operator[] on a const document must not be given a missing key.
  if (!document.contains("format") || document["format"] != busfileformat)
    throw BusFileError("\"format\" must be 1");
  if (document.contains("loop_ns")) {
    const auto& loop = document["loop_ns"];
    if (!loop.is_number_integer() || loop.get<std::int64_t>() < 1 || loop.get<std::int64_t>() > 1000000)
      throw BusFileError("\"loop_ns\" must be a whole number of nanoseconds from 1 to 1000000");
    machine.setloopns(loop.get<std::int64_t>());
  }
  if (!document.contains("ports")) return;
  if (!document["ports"].is_array()) throw BusFileError("\"ports\" must be a list");
  for (const auto& entry : document["ports"]) {
    if (!entry.is_object() || !entry.contains("port") || !entry["port"].is_number_integer())
      throw BusFileError("each port needs a \"port\" number");
    const std::int64_t asked = entry["port"].get<std::int64_t>();  // wider than int: nothing truncates
    if (asked < 1 || asked > 3) throw BusFileError("port " + std::to_string(asked) + ": ports are 1, 2 and 3");
    const int number = static_cast<int>(asked);
    if (machine.port(number) != nullptr) throw BusFileError("port " + std::to_string(number) + " is listed twice");
    Port& port = machine.addport(number);
    const std::string where = "port " + std::to_string(number);
    if (entry.contains("adapter")) {
      if (!entry["adapter"].is_boolean()) throw BusFileError(where + ": \"adapter\" must be true or false");
      port.card = entry["adapter"].get<bool>();
    }
    loadportfaults(port, entry, where);
    if (!entry.contains("devices")) continue;
    if (!entry["devices"].is_array()) throw BusFileError(where + ": \"devices\" must be a list");
    int index = 0;
    for (const auto& fields : entry["devices"]) {
      // Devices are counted from 1, as a person counts the entries of the list.
      const std::string device = where + ", device " + std::to_string(++index);
      if (!fields.is_object() || !fields.contains("rom") || !fields["rom"].is_string())
        throw BusFileError(device + ": needs a \"rom\"");
      // The inner errors do not know which device they concern, so the place is put in front here:
      // "port 1, device 2: faults: fault "mute" must be true or false".
      try {
        const buslink::RomData rom = parserom(fields["rom"].get<std::string>());
        // loaddevice() finishes before add() runs, so a refused device never reaches the bus.
        loaddevicefaults(port.bus, port.bus.add(loaddevice(rom, fields, context)), fields, "faults");
      } catch (const BusFileError& error) {
        throw BusFileError(device + ": " + error.what());
      }
    }
  }
}

// Pairs devices with their entries by position, which holds as long as the bus keeps the order of
// the document. The document must have passed loadmachine(), since port numbers are read unchecked
// here. The pointers lead into both the machine and the document, and adding or removing entries
// in either can make them stale.
std::vector<DeviceEntry> deviceentries(Machine& machine, nlohmann::json& document) {
  std::vector<DeviceEntry> entries;
  if (!document.contains("ports")) return entries;
  for (auto& entry : document["ports"]) {
    Port* port = machine.port(entry["port"].get<int>());
    if (port == nullptr || !entry.contains("devices")) continue;
    const auto& devices = port->bus.devices();
    for (std::size_t i = 0; i < devices.size() && i < entry["devices"].size(); ++i)
      entries.push_back({devices[i].get(), &entry["devices"][i]});
  }
  return entries;
}

namespace {

const nlohmann::json* entryofport(const nlohmann::json& document, int number) {
  if (!document.contains("ports")) return nullptr;
  for (const auto& entry : document["ports"])
    if (entry["port"] == number) return &entry;
  return nullptr;
}

// Stand in for a missing key, so that an entry without "faults" compares equal to one with an
// empty object, and adding an empty one does not restart the noise.
const nlohmann::json nofaults = nlohmann::json::object();
const nlohmann::json nodevices = nlohmann::json::array();

}  // namespace

// Changes a machine in use from `before` to `after`, leaving alone what both describe alike.
// `before` must list the devices in the order the buses hold them, since old entries and devices
// are matched by index.
void reloadmachine(Machine& machine, const nlohmann::json& before, const nlohmann::json& after,
                   const DeviceContext& context) {
  {
    // Refused as a load refuses it, before anything changes.
    Machine trial;
    // Throws on a bad document while the real machine is untouched; the steps below then read
    // fields without checking them again.
    loadmachine(trial, after, context);
  }
  // A loop_ns taken out of the document goes back to the default rather than keeping its last
  // value.
  machine.setloopns(after.contains("loop_ns") ? after["loop_ns"].get<std::int64_t>() : Machine::defaultloopns);
  for (int number = 1; number <= 3; ++number) {
    const nlohmann::json* was = entryofport(before, number);
    const nlohmann::json* now = entryofport(after, number);
    if (now == nullptr) {
      machine.removeport(number);
      continue;
    }
    Port* port = machine.port(number);
    if (port == nullptr || was == nullptr) {
      port = &machine.addport(number);
      // Makes the steps below treat the port as new: its faults are loaded and no old entries are
      // matched.
      was = nullptr;
    }
    port->card = now->value("adapter", true);
    const std::string where = "port " + std::to_string(number);
    // Unchanged faults go on where they stand: a noise sequence is not started again.
    if (was == nullptr || was->value("faults", nofaults) != now->value("faults", nofaults)) {
      // loadportfaults() sets only the faults that are listed, so one taken out of the document
      // has to be cleared here first.
      port->bus.setheldlow(false);
      port->bus.setnoise(0, 0);
      port->adapter.setstopafter(-1);
      loadportfaults(*port, *now, where);
    }
    // A button whose entry stays the same stays plugged in, in whatever state it is.
    const nlohmann::json& olds = was != nullptr ? was->value("devices", nodevices) : nodevices;
    // Devices that find no match stay alive in `present` until the end of this pass. A new device
    // thus cannot get the address of an old one, which setdevices() would take for the old one's
    // leaving entry.
    std::vector<std::unique_ptr<Device>> present = port->bus.release();
    std::vector<std::unique_ptr<Device>> next;
    // value() gives a copy: held here, since `fresh` points into it until the faults are loaded.
    const nlohmann::json nows = now->value("devices", nodevices);
    std::vector<std::pair<Device*, const nlohmann::json*>> fresh;
    for (const auto& fields : nows) {
      std::unique_ptr<Device> kept;
      // A match is moved out and leaves null behind, so each old device is used once: with two
      // equal entries before and three after, two devices are kept and the third is loaded. The
      // search covers the whole list, so devices keep their state when entries are reordered.
      for (std::size_t i = 0; i < present.size() && i < olds.size() && !kept; ++i)
        if (present[i] && olds[i] == fields) kept = std::move(present[i]);
      if (!kept) {
        kept = loaddevice(parserom(fields["rom"].get<std::string>()), fields, context);
        // The raw pointer stays good when `kept` is moved into `next`, since only the ownership
        // moves.
        fresh.emplace_back(kept.get(), &fields);
      }
      next.push_back(std::move(kept));
    }
    port->bus.setdevices(std::move(next));
    // Kept devices are left out: loading their faults again would add a second countdown from the
    // present slot.
    for (const auto& [device, fields] : fresh) loaddevicefaults(port->bus, *device, *fields, "faults");
  }
}

// Gives each device its own entry to be saved into, so ports, adapters and loop_ns stay as the
// document has them. The pairing is by position, so this must be the document the machine was last
// loaded or reloaded from.
void savemachine(Machine& machine, nlohmann::json& document) {
  for (const auto& entry : deviceentries(machine, document)) savedevice(*entry.device, *entry.fields);
}

}  // namespace sim
