// SPDX-License-Identifier: MIT
#include "sim/filebus.h"

#include <cstdio>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "sim/devicefields.h"

namespace sim {

std::unique_ptr<FileBus> FileBus::open(const std::string& path, const DeviceContext& context,
                                       std::chrono::milliseconds wait, Tell tell) {
  // Nothing is made beside what is not a bus file.
  busfileexists(path);
  const std::filesystem::path target(path);
  if (target.has_parent_path()) {
    std::error_code error;
    std::filesystem::create_directories(target.parent_path(), error);
    if (error) throw BusFileError("cannot create " + shownpath(target.parent_path().string()) + ": " + error.message());
  }
  std::unique_ptr<FileBus> bus(new FileBus(path, BusLock(path, wait), context, std::move(tell)));
  try {
    bus->load();
  } catch (...) {
    // A bus file refused keeps no lock file of ours beside it.
    bus->lock_.discard();
    throw;
  }
  return bus;
}

FileBus::FileBus(std::string path, BusLock lock, const DeviceContext& context, Tell tell)
    : path_(std::move(path)), lock_(std::move(lock)), context_(context), tell_(std::move(tell)) {}

void FileBus::load() {
  const std::string& path = path_;
  removestaletemporaries(path);

  // Read under the lock: a program that saved before we took it has renamed its file in place.
  std::optional<nlohmann::json> document = readbusfile(path);
  const bool created = !document;
  if (created) document = demobus(context_.calendarnow());
  try {
    loadmachine(*this, *document, context_);
  } catch (const BusFileError& error) {
    throw BusFileError("bus file " + shownpath(path) + ": " + error.what());
  }
  document_ = std::make_unique<nlohmann::json>(std::move(*document));
  text_.emplace(*document_);
  for (const auto& entry : deviceentries(*this, *document_))
    entries_.push_back({entry.device, entry.fields, entry.device->revision()});
  if (entries_.size() != text_->devicecount())
    throw BusFileError("bus file " + shownpath(path) + ": devices and their entries do not pair up");
  if (created) write();
}

void FileBus::save() { encodeandwrite(true); }

void FileBus::encodeandwrite(bool every) {
  encode(every);
  if (unwritten_) write();
  for (Entry& entry : entries_) entry.saved = entry.device->revision();
  pending_ = 0;
}

void FileBus::encode(bool every) {
  if (lostlock_) throw BusFileError(*lostlock_);
  unwritten_ = unwritten_ || every;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    Entry& entry = entries_[i];
    if (!every && entry.saved == entry.device->revision()) continue;
    nlohmann::json fields = *entry.fields;
    savedevice(*entry.device, fields);
    // A copy of the same bytes changes nothing on disk, and needs no save.
    if (fields == *entry.fields) continue;
    // Only what a later run can load is written (a calendar out of range would break the file).
    try {
      loaddevice(parserom(fields.at("rom").get<std::string>()), fields, context_);
    } catch (const std::exception& error) {
      throw BusFileError("cannot save " + shownpath(path_) + ": button " + printable(fields.value("rom", "?")) +
                         ": " + error.what());
    }
    *entry.fields = std::move(fields);
    text_->setdevice(i, *entry.fields);
    unwritten_ = true;
  }
}

const nlohmann::json& FileBus::document() {
  encode(false);
  return *document_;
}

void FileBus::replace(const nlohmann::json& document) {
  const nlohmann::json& before = this->document();
  reloadmachine(*this, before, document, context_);
  *document_ = document;
  text_.emplace(*document_);
  entries_.clear();
  for (const auto& entry : deviceentries(*this, *document_))
    entries_.push_back({entry.device, entry.fields, entry.device->revision()});
  // The bus has the change now; a save that fails here is tried again with the next one.
  unwritten_ = true;
  try {
    write();
  } catch (const BusFileError& error) {
    throw BusFileError(std::string(error.what()) + " (the bus has the change; the next save takes it along)");
  }
}

void FileBus::write() {
  if (!lock_.held()) {
    lostlock_ = "the lock file " + shownpath(lockpath(path_)) +
                " was removed or replaced while this program ran; another program may be using the bus file, "
                "so nothing more is saved";
    throw BusFileError(*lostlock_);
  }
  replacefile(path_, text_->pieces());
  unwritten_ = false;
  wrote_ = true;
  pending_ = 0;
  ++savedfiles_;
  for (const auto piece : text_->pieces()) savedbytes_ += piece.size();
}

void FileBus::complain(const std::string& message) {
  // A full disk fails every save the same way: once is enough, the count comes at the end.
  if (message == lastcomplaint_) return;
  lastcomplaint_ = message;
  if (tell_) tell_("zebkit: " + message);
}

void FileBus::changed() {
  ++pending_;
  try {
    encodeandwrite(false);
  } catch (const BusFileError& error) {
    // The run goes on as on hardware; the next write or the end of the run tries again.
    ++losses_.unsavedwrites;
    lastfailure_ = error.what();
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
  losses_.lostwrites = pending_;
  return losses_;
}

FileBus::~FileBus() {
  // Release the lock last: nobody may read a half-saved file.
  close();
}

}  // namespace sim
