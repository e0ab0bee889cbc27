// SPDX-License-Identifier: MIT
// The bus file: what is plugged into the simulated ports and what the buttons hold.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "sim/devices/device.h"
#include "sim/devices/hexfield.h"
#include "sim/machine.h"

namespace sim {

inline constexpr int busfileformat = 1;

// The bus CRC-8: x^8 + x^5 + x^4 + 1, LSB first.
std::uint8_t crc8(const std::uint8_t* bytes, std::size_t size);
// 7 bytes (check byte computed) or 8 (taken as given), in bus order.
buslink::RomData parserom(const std::string& text);
std::string romtext(const buslink::RomData& rom);

// ${XDG_STATE_HOME:-$HOME/.local/state}/zebkit/bus.json; throws BusFileError without a home.
std::string defaultbuspath();
// Port 1 with an adapter and one button of each modelled family, ports 2 and 3 bare.
nlohmann::json demobus(std::int64_t now);
nlohmann::json emptybus();

// Builds the machine's ports and devices from a document. Throws BusFileError.
void loadmachine(Machine& machine, const nlohmann::json& document, const DeviceContext& context);
// Writes the devices' contents back into the document, keeping every field it does not know.
void savemachine(Machine& machine, nlohmann::json& document);

// Temporary file in the same folder, fsync, rename; mode 0600. Throws BusFileError.
void writeatomically(const std::string& path, const std::string& text);

// The lock file beside the bus file at `path`.
std::string lockpath(const std::string& path);

// Takes the exclusive lock PATH.lock that a program holds for its whole run and returns
// its descriptor (closing it releases the lock). Throws BusFileError, naming a lock held elsewhere.
int lockbusfile(const std::string& path);

// A machine kept in a bus file, locked for the object's lifetime; every completed
// device write is saved at once.
class FileBus final : public Machine {
 public:
  // Creates the file with the demo bus when it is missing. Throws BusFileError.
  static std::unique_ptr<FileBus> open(const std::string& path, const DeviceContext& context);
  ~FileBus() override;
  FileBus(const FileBus&) = delete;
  FileBus& operator=(const FileBus&) = delete;

  const std::string& path() const { return path_; }
  void save();

 protected:
  void changed() override;

 private:
  FileBus(std::string path, int lockfd) : path_(std::move(path)), lockfd_(lockfd) {}

  std::string path_;
  int lockfd_;
  bool unsaved_ = false;
  nlohmann::json document_;
};

}  // namespace sim
