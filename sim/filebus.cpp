// SPDX-License-Identifier: MIT
#include "sim/filebus.h"

#include <cstdio>
#include <filesystem>

#include "sim/devicefields.h"

namespace sim {

std::unique_ptr<FileBus> FileBus::open(const std::string& path, const DeviceContext& context) {
  // Nothing is made beside what is not a bus file.
  busfileexists(path);
  const std::filesystem::path target(path);
  if (target.has_parent_path()) {
    std::error_code error;
    std::filesystem::create_directories(target.parent_path(), error);
    if (error) throw BusFileError("cannot create " + shownpath(target.parent_path().string()) + ": " + error.message());
  }
  std::unique_ptr<FileBus> bus(new FileBus(path, BusLock(path)));
  removestaletemporaries(path);

  // Read under the lock: a program that saved before we took it has renamed its file in place.
  std::optional<nlohmann::json> document = readbusfile(path);
  const bool created = !document;
  if (created) document = demobus(context.calendarnow());
  try {
    loadmachine(*bus, *document, context);
  } catch (const BusFileError& error) {
    throw BusFileError("bus file " + shownpath(path) + ": " + error.what());
  }
  bus->document_ = std::move(*document);
  bus->text_.emplace(bus->document_);
  for (const auto& entry : deviceentries(*bus, bus->document_))
    bus->entries_.push_back({entry.device, entry.fields, entry.device->revision()});
  if (bus->entries_.size() != bus->text_->devicecount())
    throw BusFileError("bus file " + shownpath(path) + ": devices and their entries do not pair up");
  if (created) bus->write();
  return bus;
}

void FileBus::save() { encodeandwrite(true); }

void FileBus::encodeandwrite(bool every) {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    Entry& entry = entries_[i];
    if (!every && entry.saved == entry.device->revision()) continue;
    savedevice(*entry.device, *entry.fields);
    text_->setdevice(i, *entry.fields);
    entry.saved = entry.device->revision();
  }
  write();
}

void FileBus::write() {
  replacefile(path_, text_->pieces());
  wrote_ = true;
  pending_ = 0;
}

void FileBus::complain(const std::string& message) {
  // A full disk fails every save the same way: once is enough, the count comes at the end.
  if (message == lastcomplaint_) return;
  lastcomplaint_ = message;
  const std::string line = "zebkit: " + message + "\n";
  if (holding_)
    held_ += line;
  else
    std::fputs(line.c_str(), stderr);
}

void FileBus::changed() {
  ++pending_;
  try {
    encodeandwrite(false);
  } catch (const BusFileError& error) {
    // The run goes on as on hardware; the next write or the end of the run tries again.
    ++losses_.unsavedwrites;
    complain(error.what());
  }
}

FileBus::Losses FileBus::close() {
  if (closed_) return losses_;
  closed_ = true;
  try {
    if (pending_ > 0) encodeandwrite(false);
    // One sync of the folder for the run: each save's data is on disk before its rename.
    if (wrote_) syncfolder(path_);
    wrote_ = false;
  } catch (const BusFileError& error) {
    complain(error.what());
  }
  std::fputs(held_.c_str(), stderr);
  held_.clear();
  holding_ = false;
  losses_.lostwrites = pending_;
  return losses_;
}

FileBus::~FileBus() {
  // Release the lock last: nobody may read a half-saved file.
  close();
}

}  // namespace sim
