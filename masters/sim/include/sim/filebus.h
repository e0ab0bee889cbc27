// SPDX-License-Identifier: MIT
// A simulated bus kept in a bus file: locked for the object's lifetime, every completed
// device write that changed what a button holds saved at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "sim/busdisk.h"
#include "sim/busfile.h"
#include "sim/bustext.h"
#include "sim/machine.h"

namespace sim {

class FileBus final : public Machine {
 public:
  // Where a failed save is told, one line at a time (no newline): the caller's choice,
  // since the bus is used on with the write in the devices. Nowhere when empty.
  using Tell = std::function<void(const std::string& line)>;
  // Creates the file with the demo bus when it is missing. With a wait, queues up for a
  // bus file in use (see BusLock). Throws BusFileError.
  static std::unique_ptr<FileBus> open(const std::string& path, const DeviceContext& context,
                                       std::chrono::milliseconds wait = {}, Tell tell = {});
  ~FileBus() override;
  FileBus(const FileBus&) = delete;
  FileBus& operator=(const FileBus&) = delete;

  const std::string& path() const { return path_; }
  // Encodes every device afresh and saves. Throws BusFileError.
  void save();
  // The bus file's document as the bus stands: every button's contents encoded. Throws
  // BusFileError.
  const nlohmann::json& document();
  // Makes the bus what `document` says while it is in use (buttons whose entries stay the
  // same keep their state) and saves it. Throws BusFileError: changing nothing when the
  // document does not load; after the change, when the save fails (a later save takes it).
  void replace(const nlohmann::json& document);
  // Files written by saves so far, and their bytes.
  std::uint64_t savedfiles() const { return savedfiles_; }
  std::uint64_t savedbytes() const { return savedbytes_; }

  // How the run's saves went: device writes whose save failed when they were made, and
  // of those the ones that no later save took along either.
  struct Losses {
    std::uint64_t unsavedwrites = 0;
    std::uint64_t lostwrites = 0;
  };
  // Saves what is still unsaved, makes the saves durable and reports; the file stays locked
  // until the object goes. Called again, it only reports.
  Losses close();
  // The run's losses so far, the message of the last failed save, and whether saves have
  // stopped for good (the lock file was removed or replaced).
  const Losses& losses() const { return losses_; }
  const std::string& lastfailure() const { return lastfailure_; }
  bool savesstopped() const { return lostlock_.has_value(); }

 protected:
  void changed() override;

 private:
  FileBus(std::string path, BusLock lock, const DeviceContext& context, Tell tell);
  // Encodes the devices that changed since their last save (or every one), and writes the
  // file when an entry reads otherwise than before (or always).
  void encodeandwrite(bool every);
  void encode(bool every);
  void load();
  void write();
  void complain(const std::string& message);

  struct Entry {
    Device* device;
    nlohmann::json* fields;
    std::uint64_t saved;  // the device's revision that the text holds
  };

  std::string path_;
  BusLock lock_;
  DeviceContext context_;
  // Behind a pointer so that the units including this header need not parse the JSON library.
  std::unique_ptr<nlohmann::json> document_;
  std::optional<BusText> text_;
  std::vector<Entry> entries_;
  bool unwritten_ = false;  // the text holds what the file does not yet
  bool wrote_ = false;   // a rename since the folder was last synced
  bool closed_ = false;
  std::optional<std::string> lostlock_;  // why nothing more is saved
  std::uint64_t savedfiles_ = 0;
  std::uint64_t savedbytes_ = 0;
  std::uint64_t pending_ = 0;  // device writes not in the file yet
  Losses losses_;
  std::string lastfailure_;
  std::string lastcomplaint_;
  Tell tell_;
};

}  // namespace sim
