// SPDX-License-Identifier: MIT
#include <cerrno>
#include <cstdio>
#include <set>
#include <string>

#include "zebkit/buslink/search.h"
#include "table/openbus.h"
#include "vocabulary/text.h"
#include "state.h"
#include "zebkit/zebkit.h"

namespace zebkit {

Bus::State::~State() {
  if (!forked()) return;
  // The opener's, as a copy: destroyed, they would save and close what the opener still uses.
  (void)link.release();
  (void)platform.release();
}

void Bus::State::checkprocess() const {
  if (forked())
    throw Error(ErrorKind::ended, "the bus was opened by process " + std::to_string(process) + ", and this process (" +
                                      std::to_string(getpid()) +
                                      ") is a fork of it: a bus serves only the process that opened it; open it here");
}

Bus::Bus(std::unique_ptr<buslink::Platform> platform) {
  if (!platform) throw Error(ErrorKind::badargument, "a bus needs a backend");
  state_ = std::make_shared<State>();
  state_->platform = std::move(platform);
  state_->link = std::make_unique<buslink::Link>(*state_->platform);
}

Bus::Bus(std::vector<std::unique_ptr<buslink::Port>> ports) {
  state_ = std::make_shared<State>();
  state_->link = std::make_unique<buslink::Link>(std::move(ports));
}

Bus::Bus(std::unique_ptr<buslink::Link> link) {
  if (!link) throw Error(ErrorKind::badargument, "a bus needs a link");
  state_ = std::make_shared<State>();
  state_->link = std::move(link);
}

Bus Bus::open(const Calendar& calendar) {
  const char* form = std::getenv("ZEB_BUS");
  const char* trace = std::getenv("ZEB_TRACE");
  std::chrono::milliseconds wait{};
  if (const char* value = std::getenv("ZEB_WAIT"); value != nullptr) {
    std::string error;
    const auto asked = table::parsewait(value, error);
    if (!asked) throw Error(ErrorKind::busunavailable, "ZEB_WAIT: " + error);
    wait = *asked;
  }
  return open(form == nullptr ? std::string_view("sim") : std::string_view(form), calendar,
              trace == nullptr ? std::string_view() : std::string_view(trace), true, wait);
}

Bus Bus::open(std::string_view form, const Calendar& calendar, std::string_view trace, bool realtime,
              std::chrono::milliseconds wait) {
  table::Request request;
  request.form = form;
  request.trace = std::string(trace);
  request.title = program_invocation_short_name;
  if (calendar) request.calendar = [calendar] { return static_cast<std::int64_t>(calendar().time_since_epoch().count()); };
  request.wait = wait;
  request.realtime = realtime;
  // A failed save or a fault of the serial master, as it happens: the bus is used on.
  request.tell = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
  auto opened = table::open(request);
  if (!opened) throw Error(ErrorKind::busunavailable, opened.reason());
  table::OpenedBus& parts = *opened;
  Bus bus(std::move(parts.link));
  bus.state_->platform = std::move(parts.platform);
  bus.state_->file = std::move(parts.file);
  // Only a server that knows every whole operation the API sends takes them; an older one
  // is driven by its ports, as before.
  if (parts.served && parts.served->has("ports")) bus.state_->served = std::move(parts.served);
  return bus;
}

SaveLosses Bus::close() {
  SaveLosses losses;
  if (!state_) return losses;
  state_->checkprocess();
  {
    const std::lock_guard guard(state_->lock);
    if (state_->watchers != 0) throw Error(ErrorKind::badargument, "a watcher still runs on the bus");
  }
  for (int port = firstport; port <= lastport; ++port)
    if (state_->sessions[port])
      throw Error(ErrorKind::badargument, "the session on port " + std::to_string(port) + " is still open");
  state_->closed = true;
  if (state_->file) {
    const table::BusFile::Losses found = state_->file->close();
    losses = {found.unsaved, found.lost, vocabulary::shownpath(state_->file->path())};
  }
  state_.reset();
  return losses;
}

std::optional<SaveState> Bus::saves() const {
  if (!state_ || !state_->file) return std::nullopt;
  const table::BusFile::Saves found = state_->file->saves();
  return SaveState{found.unsaved, found.failure, found.stopped};
}

std::string SaveLosses::text() const {
  const std::string count = std::to_string(lost > 0 ? lost : unsaved) +
                            ((lost > 0 ? lost : unsaved) == 1 ? " device write was" : " device writes were");
  if (lost > 0) return count + " not saved in " + path;
  return count + " saved late in " + path + ", after a failed save";
}

Bus::~Bus() = default;

Session Bus::session(int port) { return *session(state_, port, nullptr); }

std::optional<Session> Bus::session(const std::shared_ptr<State>& state, int port, const std::atomic<bool>* giveup) {
  if (!state || state->closed) throw Error(ErrorKind::ended, "the bus is closed (or moved from)");
  state->checkprocess();
  const std::string address = portaddress(port);
  if (!detail::SessionState::taketurn(*state, giveup)) return std::nullopt;
  try {
    if (state->sessions[port])
      throw Error(ErrorKind::badargument,
                  "port " + std::to_string(port) + " (" + address + "): a session on it is still open");
    auto session = std::make_shared<detail::SessionState>();
    session->bus = state;
    session->number = port;
    session->port = state->link->port(static_cast<std::size_t>(port));
    if (state->served) {
      session->served = state->served.get();
      session->adapter = detail::SessionState::servedadapter(*state, port);
    } else if (session->port != nullptr) {
      session->opened = true;
      (void)session->port->open();
      // An adapter in bus operation makes a write-0 slot read 0; a bare printer port or an
      // empty address keeps its status constant, which reads as 1.
      const buslink::Slot probe = session->port->bitslot(0);
      session->adapter = probe.bit == 0;
      session->masterfailed = probe.status == buslink::Status::fault;
    }
    state->sessions[port] = true;
    return Session(std::move(session));
  } catch (...) {
    detail::SessionState::releaseturn(*state);
    throw;
  }
}

std::vector<Found> Bus::survey() {
  std::vector<Found> found;
  if (state_ && !state_->closed && state_->served) {
    // One request for the whole bus, in this thread's turn.
    if (!detail::SessionState::taketurn(*state_, nullptr)) return found;
    try {
      const nlohmann::json reply = detail::runserved(*state_->served, {{"op", "survey"}});
      for (const nlohmann::json& port : reply.value("ports", nlohmann::json::array())) {
        const int number = port.value("port", 0);
        if (number < firstport || number > lastport) continue;
        state_->servedadapter[number] = port.value("adapter", false);
        for (const nlohmann::json& rom : port.value("roms", nlohmann::json::array()))
          found.push_back({number, Rom::parse(rom.get<std::string>())});
      }
      state_->servedadapterat = std::chrono::steady_clock::now();
    } catch (...) {
      detail::SessionState::releaseturn(*state_);
      throw;
    }
    detail::SessionState::releaseturn(*state_);
    return found;
  }
  for (int port = firstport; port <= lastport; ++port) {
    Session opened = session(port);
    for (const Rom& rom : opened.survey()) found.push_back({port, rom});
  }
  return found;
}

int Bus::locate(const Rom& rom) {
  if (state_ && !state_->closed && state_->served) {
    if (!detail::SessionState::taketurn(*state_, nullptr)) throw Error(ErrorKind::ended, "the bus is closed");
    try {
      const nlohmann::json reply =
          detail::runserved(*state_->served, {{"op", "locate"}, {"rom", detail::servedhex(rom.bytes())}});
      detail::SessionState::releaseturn(*state_);
      return reply.value("port", firstport);
    } catch (...) {
      detail::SessionState::releaseturn(*state_);
      throw;
    }
  }
  // Straight to the button, port by port: a select costs far fewer slots than a search of
  // every button, and a port without an adapter costs only its open.
  for (int port = firstport; port <= lastport; ++port) {
    Session opened = session(port);
    if (opened.adapter() && opened.present(rom)) return port;
  }
  throw Error(ErrorKind::notfound, "no button " + rom.text() + " on ports 1 to 3");
}

Session::Session(std::shared_ptr<detail::SessionState> state)
    : state_(std::move(state)), port_(state_->number), adapter_(state_->adapter) {}

void Session::end() noexcept {
  if (!state_) return;
  detail::SessionState& state = *state_;
  if (!state.ended && !state.bus->forked()) {
    state.ended = true;
    state.bus->sessions[state.number] = false;
    // A backend that fails here must not end the program from a destructor, nor hide
    // the exception that may be passing.
    try {
      // An adapter closed at overdrive would come back at it on its next open.
      if (state.opened) {
        state.normalspeed();
        if (state.port != nullptr) (void)state.port->quickclose();
      }
    } catch (...) {
    }
    detail::SessionState::releaseturn(*state.bus);
  }
  state_.reset();
}

Session::~Session() { end(); }

Session::Session(Session&& other) noexcept
    : state_(std::move(other.state_)), port_(other.port_), adapter_(other.adapter_) {}

Session& Session::operator=(Session&& other) noexcept {
  if (this != &other) {
    end();
    state_ = std::move(other.state_);
    port_ = other.port_;
    adapter_ = other.adapter_;
  }
  return *this;
}

std::vector<Rom> Session::survey() {
  if (!state_) throw Error(ErrorKind::ended, "the session was moved from");
  state_->check();
  std::vector<Rom> roms;
  if (!adapter_) return roms;
  if (buslink::ServedBus* served = state_->serving("survey")) {
    const nlohmann::json reply = detail::runserved(*served, {{"op", "survey"}, {"port", port_}});
    for (const nlohmann::json& port : reply.value("ports", nlohmann::json::array()))
      for (const nlohmann::json& rom : port.value("roms", nlohmann::json::array()))
        roms.push_back(Rom::parse(rom.get<std::string>()));
    return roms;
  }
  state_->normalspeed();
  buslink::Search search(*state_->port);
  // A button that leaves or arrives mid-survey can make the search give one again.
  std::set<buslink::RomData> seen;
  while (search.next())
    if (seen.insert(search.rom()).second) roms.emplace_back(search.rom());
  // Family 00h ends the search quietly, as it ends the programs' survey, unless the line
  // itself reads 0: a bus held low is not an empty one.
  if (search.status() == buslink::Status::garbled && search.rom()[0] == 0x00 && state_->heldlow())
    throw Error(ErrorKind::stoppedanswering, "survey of port " + std::to_string(port_) + " (" + portaddress(port_) +
                                                 "): " + std::string(detail::heldlowtext));
  if (search.status() == buslink::Status::garbled && search.rom()[0] != 0x00)
    throw Error(ErrorKind::stoppedanswering,
                "survey of port " + std::to_string(port_) + " (" + portaddress(port_) + "): the search went back " +
                    std::to_string(buslink::Search::mostbacksteps + 1) + " times after " + std::to_string(roms.size()) +
                    " buttons; the bus is noisy");
  // The master's own failure (a wire held low, an echo it cannot give): what was found is
  // not all there is, and an empty list would read as an empty bus.
  if (search.status() == buslink::Status::fault)
    throw Error(ErrorKind::stoppedanswering, "survey of port " + std::to_string(port_) + " (" + portaddress(port_) +
                                                 "): the bus master failed after " + std::to_string(roms.size()) +
                                                 (roms.size() == 1 ? " button" : " buttons"));
  return roms;
}

buslink::Port& Session::master() {
  if (!state_) throw Error(ErrorKind::ended, "the session was moved from");
  state_->check();
  // On a served bus the port is leased from here on, for the caller's own slots.
  state_->bytepath();
  // The caller drives the port from here: the speed the buttons are at is its own.
  state_->fast = false;
  return *state_->port;
}

bool Session::present(const Rom& rom) {
  if (!state_) throw Error(ErrorKind::ended, "the session was moved from");
  state_->check();
  if (buslink::ServedBus* served = state_->serving("present")) {
    if (!adapter_) return false;
    return detail::runserved(*served, {{"op", "present"}, {"port", port_}, {"rom", detail::servedhex(rom.bytes())}})
        .value("present", false);
  }
  return state_->selectbest(rom).has_value();
}

namespace detail {

void SessionState::check() const {
  bus->checkprocess();
  if (ended || bus->closed)
    throw Error(ErrorKind::ended, "port " + std::to_string(number) + " (" + portaddress(number) +
                                      "): the session has ended");
}

bool SessionState::taketurn(Bus::State& bus, const std::atomic<bool>* giveup) {
  std::unique_lock guard(bus.lock);
  const std::thread::id me = std::this_thread::get_id();
  if (bus.owned > 0 && bus.owner == me) {
    ++bus.owned;
    return true;
  }
  // First come, first served, so neither a busy caller nor a watcher starves the other.
  const std::uint64_t ticket = bus.nextticket++;
  bus.queue.insert(ticket);
  bus.turn.notify_all();
  bus.turn.wait(guard, [&] {
    return (bus.owned == 0 && *bus.queue.begin() == ticket) || (giveup != nullptr && giveup->load());
  });
  const bool mine = bus.owned == 0 && *bus.queue.begin() == ticket;
  bus.queue.erase(ticket);
  if (!mine) {
    bus.turn.notify_all();  // the next in line may be served now
    return false;
  }
  bus.owner = me;
  bus.owned = 1;
  return true;
}

bool SessionState::servedadapter(Bus::State& state, int port) {
  constexpr auto stale = std::chrono::seconds(5);
  const auto now = std::chrono::steady_clock::now();
  if (!state.servedadapter[port] || now - state.servedadapterat > stale) {
    const nlohmann::json reply = detail::runserved(*state.served, {{"op", "ports"}});
    for (const nlohmann::json& entry : reply.value("ports", nlohmann::json::array())) {
      const int number = entry.value("port", 0);
      if (number >= firstport && number <= lastport) state.servedadapter[number] = entry.value("adapter", false);
    }
    state.servedadapterat = now;
  }
  return state.servedadapter[port].value_or(false);
}

void SessionState::releaseturn(Bus::State& bus) {
  const std::lock_guard guard(bus.lock);
  if (--bus.owned == 0) bus.turn.notify_all();
}

void SessionState::bytepath() {
  if (opened || port == nullptr) return;
  opened = true;
  (void)port->open();
}

void SessionState::normalspeed() {
  bytepath();
  fast = false;
  if (port != nullptr && port->speed() == buslink::Speed::overdrive) (void)port->setspeed(buslink::Speed::normal);
}

bool SessionState::heldlow() {
  if (!adapter || port->reset() != buslink::Status::ok) return false;
  return port->bitslot(1).bit == 0 && port->bitslot(1).bit == 0;
}

bool SessionState::gofast() {
  bytepath();
  // A master that has no overdrive would only send the buttons there for nothing.
  fast = adapter && port->canswitchspeed() && buslink::gooverdrive(*port) == buslink::Status::ok;
  return fast;
}

std::optional<buslink::Selected> SessionState::selectbest(const Rom& rom) {
  if (!adapter) return std::nullopt;
  // The secure-subkey buttons never go to overdrive: not worth the try.
  if (issubkeyfamily(rom.family())) {
    normalspeed();
    return select(*this, rom);
  }
  if (fast) {
    if (std::optional<buslink::Selected> selected = select(*this, rom)) return selected;
  }
  // Not at overdrive: one that came since the overdrive skip, or one that cannot go there.
  normalspeed();
  if (gofast()) {
    if (std::optional<buslink::Selected> selected = select(*this, rom)) return selected;
    normalspeed();
  }
  return select(*this, rom);
}

std::optional<buslink::Selected> select(SessionState& session, const Rom& rom) {
  if (!session.adapter) return std::nullopt;
  session.bytepath();
  return buslink::Selected::replay(*session.port, rom.bytes(), &session.selectstatus);
}

}  // namespace detail

}  // namespace zebkit
