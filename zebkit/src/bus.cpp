// SPDX-License-Identifier: MIT
#include <cerrno>
#include <string>

#include "buslink/buslink.h"
#include "platform/openbus.h"
#include "platform/trace.h"
#include "sim/busdisk.h"
#include "state.h"
#include "zebkit/zebkit.h"

namespace zebkit {

namespace {

// The bus library has one state per process: a second bus would share it unseen.
bool busopen = false;

// A survey stops here even if a noisy bus never lets the search end.
constexpr std::size_t mostbuttons = 4096;

std::int64_t hostcalendar() { return platform::hostcalendar(); }

}  // namespace

Bus::Bus(std::unique_ptr<buslink::Platform> platform) {
  if (!platform) throw Error(ErrorKind::badargument, "a bus needs a backend");
  if (busopen)
    throw Error(ErrorKind::busunavailable,
                "a bus is already open in this process; the bus library keeps one state, so close it first");
  state_ = std::make_shared<State>();
  state_->platform = std::move(platform);
  buslink::startrun(*state_->platform);
  busopen = true;
}

Bus::State::~State() { busopen = false; }

Bus Bus::open(const Calendar& calendar) {
  const char* form = std::getenv("ZEB_BUS");
  const char* trace = std::getenv("ZEB_TRACE");
  return open(form == nullptr ? std::string_view("sim") : std::string_view(form), calendar,
              trace == nullptr ? std::string_view() : std::string_view(trace));
}

Bus Bus::open(std::string_view form, const Calendar& calendar, std::string_view trace) {
  // Checked before the backend opens, so the bus file's lock is not taken twice.
  if (busopen)
    throw Error(ErrorKind::busunavailable,
                "a bus is already open in this process; the bus library keeps one state, so close it first");
  // A lock or bus file opened onto a closed descriptor 1 would take printed lines.
  sim::openstandarddescriptors();
  sim::DeviceContext context{hostcalendar};
  if (calendar) context.calendarnow = [calendar] { return static_cast<std::int64_t>(calendar().time_since_epoch().count()); };
  const std::string text(form);
  platform::OpenedBus opened = platform::openbus(text.c_str(), context);
  if (!opened.platform) throw Error(ErrorKind::busunavailable, opened.error);
  sim::FileBus* file = opened.file;
  if (!trace.empty()) {
    std::string error;
    std::unique_ptr<platform::TraceWriter> writer = platform::TraceWriter::open(std::string(trace), opened.kept, error);
    if (!writer) throw Error(ErrorKind::busunavailable, error);
    opened.platform = std::make_unique<platform::Tracer>(std::move(opened.platform), std::move(writer),
                                                         program_invocation_short_name, opened.summary);
  }
  Bus bus(std::move(opened.platform));
  bus.state_->file = file;
  return bus;
}

SaveLosses Bus::close() {
  SaveLosses losses;
  if (!state_) return losses;
  {
    const std::lock_guard guard(state_->lock);
    if (state_->watchers != 0) throw Error(ErrorKind::badargument, "a watcher still runs on the bus");
    if (state_->sessionport != 0)
      throw Error(ErrorKind::badargument,
                  "the session on port " + std::to_string(state_->sessionport) + " is still open");
  }
  if (state_->file != nullptr) {
    const sim::FileBus::Losses found = state_->file->close();
    losses = {found.unsavedwrites, found.lostwrites, sim::shownpath(state_->file->path())};
  }
  state_.reset();
  return losses;
}

std::string SaveLosses::text() const {
  const std::string count = std::to_string(lost > 0 ? lost : unsaved) +
                            ((lost > 0 ? lost : unsaved) == 1 ? " device write was" : " device writes were");
  if (lost > 0) return count + " not saved in " + path;
  return count + " saved late in " + path + ", after a failed save";
}

Bus::~Bus() = default;

Session Bus::session(int port) {
  if (!state_) throw Error(ErrorKind::badargument, "the bus is closed (moved from)");
  return Session(state_, port);
}

std::vector<Found> Bus::survey() {
  std::vector<Found> found;
  for (int port = firstport; port <= lastport; ++port) {
    Session opened = session(port);
    for (const Rom& rom : opened.survey()) found.push_back({port, rom});
  }
  return found;
}

int Bus::locate(const Rom& rom) {
  for (const Found& button : survey())
    if (button.rom == rom) return button.port;
  throw Error(ErrorKind::notfound, "no button " + rom.text() + " on ports 1 to 3");
}

Session::Session(std::shared_ptr<Bus::State> bus, int port) : port_(port) {
  portaddress(port);  // throws for a port outside 1 to 3
  taketurn(*bus, port, nullptr);
  open(std::move(bus));
}

Session::Session(std::shared_ptr<Bus::State> bus, int port, Taken) : port_(port) { open(std::move(bus)); }

void Session::open(std::shared_ptr<Bus::State> bus) {
  buslink::portselect(static_cast<buslink::PortNumber>(port_));
  buslink::keyopen();
  // An adapter in bus operation makes a write-0 slot read 0; a bare printer port or an
  // empty address keeps its status constant, which reads as 1.
  adapter_ = buslink::xferbit(0) == 0;
  bus_ = std::move(bus);
}

bool Session::taketurn(Bus::State& bus, int port, const std::atomic<bool>* giveup) {
  std::unique_lock guard(bus.lock);
  if (bus.sessionport != 0 && bus.sessionthread == std::this_thread::get_id())
    throw Error(ErrorKind::badargument, "port " + std::to_string(port) + " (" + portaddress(port) +
                                            "): the session on port " + std::to_string(bus.sessionport) +
                                            " is still open");
  // First come, first served, so neither a busy caller nor a watcher starves the other.
  const std::uint64_t ticket = bus.nextticket++;
  bus.queue.insert(ticket);
  bus.turn.notify_all();
  bus.turn.wait(guard, [&] {
    return (bus.sessionport == 0 && *bus.queue.begin() == ticket) || (giveup != nullptr && giveup->load());
  });
  const bool mine = bus.sessionport == 0 && *bus.queue.begin() == ticket;
  bus.queue.erase(ticket);
  if (!mine) {
    bus.turn.notify_all();  // the next in line may be served now
    return false;
  }
  bus.sessionport = port;
  bus.sessionthread = std::this_thread::get_id();
  return true;
}

Session::~Session() {
  if (bus_ == nullptr) return;
  buslink::keyclose();
  const std::lock_guard guard(bus_->lock);
  bus_->sessionport = 0;
  bus_->turn.notify_all();
}

Session::Session(Session&& other) noexcept
    : bus_(std::move(other.bus_)), port_(other.port_), adapter_(other.adapter_) {}

std::vector<Rom> Session::survey() {
  std::vector<Rom> roms;
  if (!adapter_) return roms;
  for (auto found = buslink::searchfirst(); found && roms.size() < mostbuttons; found = buslink::searchnext())
    roms.emplace_back(buslink::romimage());
  return roms;
}

bool Session::present(const Rom& rom) { return detail::seek(*this, rom); }

namespace detail {

bool seek(Session& session, const Rom& rom) {
  if (!session.adapter()) return false;
  if (Rom(buslink::romimage()) == rom && buslink::selectdevice()) return true;
  // Only a search puts a ROM into the library's buffer, so walk to it.
  std::size_t passes = 0;
  for (auto found = buslink::searchfirst(); found && passes < mostbuttons; found = buslink::searchnext(), ++passes)
    if (Rom(buslink::romimage()) == rom) return true;
  return false;
}

}  // namespace detail

}  // namespace zebkit
