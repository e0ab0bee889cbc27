// SPDX-License-Identifier: MIT
// Edits of a simulated bus while it is in use: buttons plugged in and pulled out between
// two sessions, as a person does it on the bench.
#include "state.h"
#include "zebkit/zebkit.h"

namespace zebkit {

namespace {

// Runs `body` on the bus file of `state`, the bus this thread's meanwhile, as for a session.
template <typename State, typename Body>
auto onbusfile(const std::shared_ptr<State>& state, Body body) {
  if (!state || state->closed) throw Error(ErrorKind::ended, "the bus is closed (or moved from)");
  state->checkprocess();
  table::BusFile* file = state->file.get();
  if (file == nullptr) throw Error(ErrorKind::badargument, "the bus is not a simulated one");
  (void)detail::SessionState::taketurn(*state, nullptr);
  struct Release {
    State& bus;
    ~Release() { detail::SessionState::releaseturn(bus); }
  } release{*state};
  return body(*file);
}

}  // namespace

std::optional<std::string> Bus::busfile() const {
  if (!state_ || state_->closed || !state_->file) return std::nullopt;
  return state_->file->path();
}

void Bus::editsimulated(const std::function<std::string(const std::string& document)>& edit) {
  onbusfile(state_, [&](table::BusFile& file) {
    auto before = file.text();
    if (!before) throw Error(ErrorKind::busunavailable, before.reason());
    const std::string after = edit(*before);
    if (after == *before) return;
    std::string why;
    switch (file.replace(after, why)) {
      case table::BusFile::Replaced::done:
        return;
      case table::BusFile::Replaced::notjson:
        throw Error(ErrorKind::badargument, why);
      case table::BusFile::Replaced::failed:
        throw Error(ErrorKind::busunavailable, why);
    }
  });
}

Bus::SimulatorCommand Bus::zebsim(const std::vector<std::string>& args) {
  return onbusfile(state_, [&](table::BusFile& file) {
    table::BusFile::Command done = file.zebsim(args);
    return SimulatorCommand{done.status, std::move(done.out), std::move(done.err), done.changed, std::move(done.shown)};
  });
}

}  // namespace zebkit
