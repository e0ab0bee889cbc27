// SPDX-License-Identifier: MIT
#include "sim/busfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "sim/devices/registry.h"

namespace sim {

namespace fs = std::filesystem;

std::uint8_t crc8(const std::uint8_t* bytes, std::size_t size) {
  std::uint8_t crc = 0;
  for (std::size_t i = 0; i < size; ++i) {
    std::uint8_t byte = bytes[i];
    for (int bit = 0; bit < 8; ++bit) {
      const bool mix = ((crc ^ byte) & 1) != 0;
      crc = static_cast<std::uint8_t>(crc >> 1);
      if (mix) crc ^= 0x8C;  // x^8 + x^5 + x^4 + 1, reflected
      byte = static_cast<std::uint8_t>(byte >> 1);
    }
  }
  return crc;
}

buslink::RomData parserom(const std::string& text) {
  const auto bytes = parsehex(text, 8, "rom '" + text + "'");
  if (bytes.size() != 7 && bytes.size() != 8)
    throw BusFileError("rom '" + text + "': 7 or 8 bytes expected");
  buslink::RomData rom{};
  std::copy(bytes.begin(), bytes.end(), rom.begin());
  if (bytes.size() == 7) rom[7] = crc8(rom.data(), 7);
  return rom;
}

std::string romtext(const buslink::RomData& rom) { return hextext(rom.data(), rom.size(), true); }

std::string defaultbuspath() {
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
  for (int i = 0; i < 4; ++i) registers[3 + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(now) >> (8 * i));
  std::uint8_t page0[32] = {};
  const char greeting[] = "Hello from zebkit";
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

std::int64_t count(const nlohmann::json& faults, const char* key, const std::string& where) {
  if (!faults.contains(key)) return -1;
  const auto& value = faults[key];
  if (!value.is_number_integer() || value.get<std::int64_t>() < 0)
    throw BusFileError(where + ": fault \"" + key + "\" must be a count of 0 or more");
  return value.get<std::int64_t>();
}

bool flag(const nlohmann::json& faults, const char* key, const std::string& where) {
  if (!faults.contains(key)) return false;
  if (!faults[key].is_boolean()) throw BusFileError(where + ": fault \"" + key + "\" must be true or false");
  return faults[key].get<bool>();
}

const nlohmann::json* faultsof(const nlohmann::json& entry, const std::string& where) {
  if (!entry.contains("faults")) return nullptr;
  if (!entry["faults"].is_object()) throw BusFileError(where + ": \"faults\" must be an object");
  return &entry["faults"];
}

void loadportfaults(Port& port, const nlohmann::json& entry, const std::string& where) {
  const nlohmann::json* faults = faultsof(entry, where);
  if (faults == nullptr) return;
  port.bus.setheldlow(flag(*faults, "held_low", where));
  port.adapter.setstopafter(count(*faults, "adapter_stops_after", where));
  if (faults->contains("noise")) {
    const auto& noise = (*faults)["noise"];
    if (!noise.is_object() || !noise.contains("probability") || !noise["probability"].is_number() ||
        noise["probability"].get<double>() < 0 || noise["probability"].get<double>() > 1)
      throw BusFileError(where + ": fault \"noise\" needs a \"probability\" from 0 to 1");
    const std::int64_t seed = count(noise, "seed", where);
    port.bus.setnoise(noise["probability"].get<double>(), static_cast<std::uint64_t>(seed < 0 ? 0 : seed));
  }
}

void loaddevicefaults(Bus& bus, Device& device, const nlohmann::json& fields, const std::string& where) {
  const nlohmann::json* faults = faultsof(fields, where);
  if (faults == nullptr) return;
  bus.setleaving(device, count(*faults, "leave_after", where), count(*faults, "back_after", where));
  device.setmute(flag(*faults, "mute", where));
}

}  // namespace

void loadmachine(Machine& machine, const nlohmann::json& document, const DeviceContext& context) {
  if (!document.is_object()) throw BusFileError("expected a JSON object");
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
      try {
        const buslink::RomData rom = parserom(fields["rom"].get<std::string>());
        loaddevicefaults(port.bus, port.bus.add(makedevice(rom, fields, context)), fields, "faults");
      } catch (const BusFileError& error) {
        throw BusFileError(device + ": " + error.what());
      }
    }
  }
}

void savemachine(Machine& machine, nlohmann::json& document) {
  if (!document.contains("ports")) return;
  for (auto& entry : document["ports"]) {
    Port* port = machine.port(entry["port"].get<int>());
    if (port == nullptr || !entry.contains("devices")) continue;
    const auto& devices = port->bus.devices();
    for (std::size_t i = 0; i < devices.size() && i < entry["devices"].size(); ++i)
      devices[i]->save(entry["devices"][i]);
  }
}

namespace {

std::string errnotext(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// Keeps the three terminating signals away while the file is replaced, so a
// save is never cut in half; they are delivered right after.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTERM);
    sigaddset(&held, SIGHUP);
    sigprocmask(SIG_BLOCK, &held, &previous_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_;
};

}  // namespace

void writeatomically(const std::string& path, const std::string& text) {
  SignalsHeld held;
  const fs::path target(path);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string name = ".";  // built up in steps: g++ 12 warns falsely on "." + string
  name += target.filename().string();
  name += ".XXXXXX";
  std::string temporary = (folder / name).string();
  const int fd = mkstemp(temporary.data());
  if (fd < 0) throw BusFileError(errnotext("cannot create a file in", folder.string()));
  bool ok = fchmod(fd, 0600) == 0;
  std::size_t written = 0;
  while (ok && written < text.size()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) written += static_cast<std::size_t>(n);
  }
  ok = ok && fsync(fd) == 0;
  const std::string failure = ok ? "" : errnotext("cannot write", temporary);
  close(fd);
  if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string message = ok ? errnotext("cannot replace", path) : failure;
    unlink(temporary.c_str());
    throw BusFileError(message);
  }
  const int dirfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (dirfd >= 0) {
    fsync(dirfd);
    close(dirfd);
  }
}

std::string lockpath(const std::string& path) { return path + ".lock"; }

int lockbusfile(const std::string& path) {
  const std::string lockfile = lockpath(path);
  const int lockfd = ::open(lockfile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockfd < 0) throw BusFileError(errnotext("cannot open the lock file", lockfile));
  if (flock(lockfd, LOCK_EX | LOCK_NB) != 0) {
    const bool busy = errno == EWOULDBLOCK;
    close(lockfd);
    if (busy) throw BusFileError("bus file " + path + " is in use by another program");
    throw BusFileError(errnotext("cannot lock", lockfile));
  }
  return lockfd;
}

std::unique_ptr<FileBus> FileBus::open(const std::string& path, const DeviceContext& context) {
  const fs::path target(path);
  if (target.has_parent_path()) {
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    if (error) throw BusFileError("cannot create " + target.parent_path().string() + ": " + error.message());
  }
  std::unique_ptr<FileBus> bus(new FileBus(path, lockbusfile(path)));

  std::ifstream file(path);
  if (!file) {
    if (fs::exists(target)) throw BusFileError(errnotext("cannot read", path));
    bus->document_ = demobus(context.calendarnow());
    writeatomically(path, bus->document_.dump(2) + "\n");
  } else {
    std::stringstream text;
    text << file.rdbuf();
    try {
      bus->document_ = nlohmann::json::parse(text.str());
    } catch (const nlohmann::json::exception& error) {
      // Not only parse_error: a number too large for a double (1e400) throws out_of_range.
      throw BusFileError("bus file " + path + " is not valid JSON: " + error.what());
    }
  }
  try {
    loadmachine(*bus, bus->document_, context);
  } catch (const BusFileError& error) {
    throw BusFileError("bus file " + path + ": " + error.what());
  }
  return bus;
}

void FileBus::save() {
  savemachine(*this, document_);
  writeatomically(path_, document_.dump(2) + "\n");
  unsaved_ = false;
}

void FileBus::changed() {
  unsaved_ = true;
  try {
    save();
  } catch (const BusFileError& error) {
    // The run goes on as on hardware; the next write or the end of the run tries again.
    std::cerr << "zebkit: " << error.what() << "\n";
  }
}

FileBus::~FileBus() {
  if (unsaved_) {
    try {
      save();
    } catch (const BusFileError& error) {
      std::cerr << "zebkit: " << error.what() << "\n";
    }
  }
  // Release the lock last: nobody may read a half-saved file.
  close(lockfd_);
}

}  // namespace sim
