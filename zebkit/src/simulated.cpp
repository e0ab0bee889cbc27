// SPDX-License-Identifier: MIT
// Edits of a simulated bus while it is in use: buttons plugged in and pulled out between
// two sessions, as a person does it on the bench.
#include <nlohmann/json.hpp>

#include "sim/busdisk.h"
#include "state.h"
#include "zebkit/zebkit.h"

namespace zebkit {

std::optional<std::string> Bus::busfile() const {
  if (!state_ || state_->closed || state_->file == nullptr) return std::nullopt;
  return state_->file->path();
}

void Bus::editsimulated(const std::function<std::string(const std::string& document)>& edit) {
  if (!state_ || state_->closed) throw Error(ErrorKind::ended, "the bus is closed (or moved from)");
  state_->checkprocess();
  sim::FileBus* file = state_->file;
  if (file == nullptr) throw Error(ErrorKind::badargument, "the bus is not a simulated one");
  // The bus is this thread's for the edit, as for a session.
  (void)detail::SessionState::taketurn(*state_, nullptr);
  struct Release {
    Bus::State& bus;
    ~Release() { detail::SessionState::releaseturn(bus); }
  } release{*state_};
  std::string before;
  try {
    before = file->document().dump(2);
  } catch (const sim::BusFileError& error) {
    throw Error(ErrorKind::busunavailable, error.what());
  }
  const std::string after = edit(before);
  if (after == before) return;
  const nlohmann::json document = nlohmann::json::parse(after, nullptr, false);
  if (document.is_discarded()) throw Error(ErrorKind::badargument, "the edited bus file is not JSON; nothing changed");
  try {
    file->replace(document);
  } catch (const sim::BusFileError& error) {
    // Either refused whole, or taken and not saved: the message says which.
    throw Error(ErrorKind::busunavailable, error.what());
  }
}

}  // namespace zebkit
