// SPDX-License-Identifier: MIT
// The watcher: surveys on a thread of its own, events in a queue behind an eventfd.
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <utility>

#include "zebkit/buslink/search.h"
#include "vocabulary/time.h"
#include "state.h"

namespace zebkit {

namespace {

using std::chrono::steady_clock;

struct Known {
  Rom rom;
  int misses = 0;  // surveys in a row that missed it
};

// A survey's directed passes at most: each finds a newcomer, or ends the looking.
constexpr int mostdirected = 16;
// Searches of a port in one survey at most: one cut short by a departure or noise is
// searched again, so its buttons further in bus order are looked at before they count as missed.
constexpr int mostsearches = 3;

// What a survey of a port saw: the buttons found, and how far in bus order it got. A
// button it did not find was missed only where the search reached: all of the port
// when a search ended after its last button, else up to the furthest button found.
struct Surveyed {
  std::vector<Rom> roms;
  bool whole = false;
  std::optional<Rom> reached;

  bool missed(const Rom& rom) const { return whole || (reached && rom.busorderless(*reached)); }
};

// ROM bit position i (1 to 64) as bit i-1 of a number.
std::uint64_t bitsof(const buslink::RomData& rom) {
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= std::uint64_t{rom[i]} << (8 * i);
  return bits;
}

buslink::RomData romof(std::uint64_t bits) {
  buslink::RomData rom{};
  for (int i = 0; i < 8; ++i) rom[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  return rom;
}

// An event as the server sends it; nothing for another message. The time is RFC 3339
// text, or seconds since 1970 from an older server.
std::optional<Event> servedevent(const nlohmann::json& message) {
  if (!message.is_object()) return std::nullopt;
  const std::string kind = message.value("event", "");
  const int port = message.value("port", 0);
  const auto rom = message.find("rom");
  if ((kind != "arrived" && kind != "left") || port < firstport || port > lastport || rom == message.end() ||
      !rom->is_string())
    return std::nullopt;
  Event event{kind == "arrived" ? Event::Kind::arrived : Event::Kind::left, std::chrono::system_clock::now(), port, Rom()};
  try {
    event.rom = Rom::parse(rom->get<std::string>());
  } catch (const Error&) {
    return std::nullopt;
  }
  if (const auto time = message.find("time"); time != message.end()) {
    if (time->is_number_integer()) event.time = std::chrono::sys_seconds(std::chrono::seconds(time->get<std::int64_t>()));
    else if (time->is_string())
      if (const auto parsed = vocabulary::parsetime(time->get<std::string>())) event.time = *parsed;
  }
  return event;
}

}  // namespace

std::string_view eventname(Event::Kind kind) { return kind == Event::Kind::arrived ? "arrived" : "left"; }

struct Watcher::State {
  std::shared_ptr<Bus::State> bus;
  WatchOptions options;
  int eventfd = -1;

  mutable std::mutex lock;  // the queue and what goes with it
  std::condition_variable queued;
  std::deque<Event> events;
  std::exception_ptr failure;
  bool ended = false;  // the thread will queue nothing more
  std::atomic<bool> stopping{false};
  std::atomic<std::uint64_t> passes{0};
  std::thread thread;

  // Per port: the buttons seen, in the order the search found them first.
  std::map<int, std::vector<Known>> present;
  std::map<int, steady_clock::time_point> adapterlessuntil;
  std::set<int> surveyed;  // ports whose adapter had a survey: all there was is known
  // Per port: ROMs with a failing check byte found by the survey before, and by this one.
  std::map<int, std::pair<std::set<buslink::RomData>, std::set<buslink::RomData>>> suspects;
  steady_clock::duration paused{};  // of this pass over the ports' pause, spent between search passes
  std::optional<Session> kept;  // the one port's session, kept open between passes

  // Readable while the queue holds an event or the watching ended (under `lock`).
  void signal() {
    const std::uint64_t one = 1;
    while (::write(eventfd, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }
  void drain() {
    std::uint64_t count = 0;
    while (::read(eventfd, &count, sizeof count) < 0 && errno == EINTR) {
    }
  }

  std::chrono::system_clock::time_point now() const {
    return options.clock ? options.clock() : std::chrono::system_clock::now();
  }

  void push(std::vector<Event>& found) {
    if (found.empty()) return;
    const std::lock_guard guard(lock);
    const bool was = events.empty();
    for (Event& event : found) events.push_back(std::move(event));
    if (was && !ended) signal();
    queued.notify_all();
  }

  // One survey's outcome on `port`: nothing found when it has no adapter.
  void compare(int port, const Surveyed& surveyed) {
    auto& [before, current] = suspects[port];
    before = std::exchange(current, {});
    const auto time = now();
    std::vector<Event> found;
    std::vector<Known>& known = present[port];
    std::set<std::size_t> seen;
    for (const Rom& rom : surveyed.roms) {
      std::size_t at = 0;
      while (at < known.size() && known[at].rom != rom) ++at;
      if (at == known.size()) {
        known.push_back({rom, 0});
        found.push_back({Event::Kind::arrived, time, port, rom});
      } else {
        known[at].misses = 0;
      }
      seen.insert(at);
    }
    std::vector<Known> kept;
    for (std::size_t i = 0; i < known.size(); ++i) {
      if (!seen.count(i) && surveyed.missed(known[i].rom) && ++known[i].misses >= options.misses) {
        found.push_back({Event::Kind::left, time, port, known[i].rom});
        continue;
      }
      kept.push_back(known[i]);
    }
    known = std::move(kept);
    // Leavings first: a button that left and one that came in its place read in that order.
    std::stable_partition(found.begin(), found.end(), [](const Event& e) { return e.kind == Event::Kind::left; });
    push(found);
  }

  std::vector<int> ports() const {
    if (options.port) return {*options.port};
    std::vector<int> all;
    for (int port = firstport; port <= lastport; ++port) all.push_back(port);
    return all;
  }

  // Whether a search may count `rom` as a button: a check byte that fails is what a
  // misread slot makes, so such a ROM is a button only once a second survey found it too
  // (a bus file may give a button such a ROM), or when it is known already.
  bool trusted(int port, const Rom& rom) {
    if (rom.checkvalid()) return true;
    const std::vector<Known>& known = present[port];
    if (std::any_of(known.begin(), known.end(), [&](const Known& k) { return k.rom == rom; })) return true;
    suspects[port].second.insert(rom.bytes());
    return suspects[port].first.count(rom.bytes()) > 0;
  }

  // A button the survey found; queued at once when it is new.
  void record(int port, const Rom& rom, std::vector<Rom>& roms) {
    roms.push_back(rom);
    std::vector<Known>& known = present[port];
    if (std::none_of(known.begin(), known.end(), [&](const Known& k) { return k.rom == rom; })) {
      known.push_back({rom, 0});
      std::vector<Event> arrived{{Event::Kind::arrived, now(), port, rom}};
      push(arrived);
    }
  }

  // After a pass: a branch it met where no button known on the port lies holds one that
  // came since, and a directed pass there finds it now, not when the survey comes by (or
  // the next survey, where this one's search has gone past). What that pass meets is
  // looked at the same way. A newcomer in a branch of known buttons is left to the survey.
  void lookbeside(const buslink::Search& pass, int port, std::vector<Rom>& roms, std::set<buslink::RomData>& seen,
                  int& budget) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> todo{{bitsof(pass.rom()), pass.discrepancies()}};
    while (!todo.empty() && !stopping) {
      const auto [path, forks] = todo.back();
      todo.pop_back();
      for (int position = 1; position <= 64 && budget > 0 && !stopping; ++position) {
        const std::uint64_t at = std::uint64_t{1} << (position - 1);
        if ((forks & at) == 0) continue;
        const std::uint64_t mask = position == 64 ? ~std::uint64_t{0} : (at << 1) - 1;
        const std::uint64_t branch = (path ^ at) & mask;
        const std::vector<Known>& known = present[port];
        const auto onbranch = [&](const Known& k) { return (bitsof(k.rom.bytes()) & mask) == branch; };
        if (std::any_of(known.begin(), known.end(), onbranch)) continue;
        --budget;
        const buslink::Search directed = pass.directed(romof(branch));
        // Nobody there after all, a known button, or bits that no button has (their check
        // byte fails): a misread slot, or one that left again. A noisy bus would misread on
        // every pass, so the survey stops looking beside and its own search goes on.
        const bool answered = directed.status() == buslink::Status::ok;
        const Rom rom(directed.rom());
        const bool isknown = std::any_of(known.begin(), known.end(), [&](const Known& k) { return k.rom == rom; });
        if (!answered || isknown || !rom.checkvalid()) {
          if (isknown && answered && seen.insert(directed.rom()).second) roms.push_back(rom);
          budget = 0;
          continue;
        }
        seen.insert(directed.rom());
        record(port, rom, roms);
        todo.emplace_back(bitsof(directed.rom()), directed.discrepancies());
      }
    }
  }

  // Waits up to `share` of the pause between two search passes; false when a stop or a
  // thread waiting for the bus cut it short, so the survey goes on without pausing.
  bool pausebetween(steady_clock::duration share) {
    share = std::min(share, options.interval - paused);
    if (share <= steady_clock::duration::zero()) return false;
    const auto start = steady_clock::now();
    std::unique_lock guard(bus->lock);
    const bool cut = bus->turn.wait_for(guard, share, [&] { return stopping.load() || !bus->queue.empty(); });
    paused += steady_clock::now() - start;
    return !cut;
  }

  // The buttons on the port in search order, and how far the search got; a button not
  // known yet is queued as it is found, before the search goes on. A search that a
  // departure or noise cut short is made again, at once: what lies beyond where it
  // broke was not looked at, and counts as neither there nor missed. Nothing when the
  // bus is too noisy for any search to end, which tells nothing about who is there.
  // `share`: the pause after each pass but the last.
  std::optional<Surveyed> search(Session& session, int port, steady_clock::duration share) {
    session.state_->check();
    Surveyed result;
    if (!session.adapter()) {
      result.whole = true;
      return result;
    }
    session.state_->normalspeed();
    buslink::Search search(*session.state_->port);
    std::set<buslink::RomData> seen;
    bool noisy = false;
    for (int round = 0; round < mostsearches && !stopping; ++round) {
      if (round > 0) {
        // A button that came during the search may have been passed by: a second search
        // at once finds it, rather than the one after the pause.
        if (result.whole && !search.unsettled()) break;
        if (result.whole && round > 1) break;
        search.restart();
      }
      // In a port's first survey every button is new, and the search finds them in order.
      int directed = surveyed.count(port) ? mostdirected : 0;
      bool found = false;
      while (search.next()) {
        found = true;
        const Rom rom(search.rom());
        if (!trusted(port, rom)) continue;
        if (!result.reached || result.reached->busorderless(rom)) result.reached = rom;
        if (seen.insert(search.rom()).second) record(port, rom, result.roms);
        if (directed > 0) lookbeside(search, port, result.roms, seen, directed);
        if (share > steady_clock::duration::zero() && !search.ended() && !pausebetween(share))
          share = steady_clock::duration::zero();
      }
      const buslink::Status why = search.status();
      // Ended after its last button, or no presence at the first reset: the port was
      // looked at whole. A family 00h is a bus held low, which every button's place is.
      if (why == buslink::Status::ok || (why == buslink::Status::nopresence && !found) ||
          (why == buslink::Status::garbled && search.rom()[0] == 0x00))
        result.whole = true;
      noisy = why == buslink::Status::garbled && search.rom()[0] != 0x00;
    }
    if (noisy && !result.whole) return std::nullopt;
    return result;
  }

  void survey(int port, bool keep) {
    std::optional<Surveyed> found;
    bool adapter = false;
    // The only port looked at has the pause shared out between its search passes, one
    // share a known button: each pass comes as soon after a newcomer as the next, rather
    // than all of them in one burst before the whole pause.
    const std::size_t known = present[port].size();
    const steady_clock::duration share =
        keep && surveyed.count(port) && known > 1 ? steady_clock::duration(options.interval) / static_cast<long>(known)
                                                  : steady_clock::duration::zero();
    if (kept && kept->port() == port) {
      found = search(*kept, port, share);
      adapter = kept->adapter();
    } else {
      kept.reset();
      std::optional<Session> session = Bus::session(bus, port, &stopping);
      if (!session || session->state_->masterfailed) return;
      found = search(*session, port, share);
      adapter = session->adapter();
      if (adapter && keep) kept = std::move(session);
    }
    if (!found) return;
    if (!adapter) {
      kept.reset();
      adapterlessuntil[port] = steady_clock::now() + options.adapterless;
      surveyed.erase(port);
    } else {
      surveyed.insert(port);
    }
    compare(port, *found);
  }

  // Waits up to `delay` unless stopped first; false once stopped.
  bool sleepfor(steady_clock::duration delay) {
    std::unique_lock guard(bus->lock);
    return !bus->turn.wait_for(guard, delay, [&] { return stopping.load(); });
  }

  void tellserver(bool available, const std::string& message) {
    if (options.onserver) options.onserver(available, message);
  }

  // On a served bus: the server's one watcher, through a subscription of its own. A server
  // that goes away is asked again after 1 s, doubling to 30 s; the time away reports no
  // departures, and once back only what changed meanwhile.
  void runsubscribed() {
    using namespace std::chrono_literals;
    std::map<std::pair<int, std::array<std::uint8_t, 8>>, Event> known;
    const auto wanted = [&](int port) { return !options.port || *options.port == port; };
    bool connectedonce = false;
    bool away = false;
    std::string lostwhy;
    steady_clock::duration delay = 1s;
    while (!stopping) {
      std::unique_ptr<buslink::ServedEvents> events;
      try {
        events = bus->served->subscribe();
      } catch (const buslink::ServedError& error) {
        // A server that is not there at the start is a bus that cannot be had.
        if (!connectedonce) throw Error(ErrorKind::busunavailable, error.what());
        if (!sleepfor(delay)) break;
        delay = std::min<steady_clock::duration>(delay * 2, 30s);
        continue;
      }
      connectedonce = true;
      delay = 1s;
      if (away) {
        away = false;
        tellserver(true, bus->served->where() + " is back");
      }
      // What the server shows first is its view of the bus now: the buttons in it that are
      // not known arrive, and those known that are not in it left while the server was away.
      std::map<std::pair<int, std::array<std::uint8_t, 8>>, Event> now;
      bool reconciled = false;
      const nlohmann::json& reply = events->subscribed();
      const auto reconcile = [&] {
        std::vector<Event> found;
        const auto time = this->now();
        for (auto at = known.begin(); at != known.end();) {
          if (now.count(at->first)) {
            ++at;
            continue;
          }
          found.push_back({Event::Kind::left, time, at->second.port, at->second.rom});
          at = known.erase(at);
        }
        const std::size_t leavings = found.size();
        for (const auto& [key, event] : now)
          if (known.emplace(key, event).second) found.push_back(event);
        // Arrivals in search order, as a survey finds them.
        std::sort(found.begin() + static_cast<std::ptrdiff_t>(leavings), found.end(), [](const Event& a, const Event& b) {
          return a.port != b.port ? a.port < b.port : a.rom.busorderless(b.rom);
        });
        push(found);
        reconciled = true;
      };
      if (const auto view = reply.find("present"); view != reply.end() && view->is_array()) {
        for (const nlohmann::json& entry : *view)
          if (const std::optional<Event> event = servedevent(entry); event && wanted(event->port))
            now[std::make_pair(event->port, event->rom.bytes())] = *event;
        reconcile();
      }
      try {
        while (!stopping) {
          // A server of before the view in the reply: the first quiet moment ends the
          // arrivals it sends on subscribing.
          std::optional<nlohmann::json> message = events->next(reconciled ? 200ms : 300ms);
          if (!message) {
            // The first quiet moment ends the view the server sent on subscribing.
            if (!reconciled) reconcile();
            continue;
          }
          const std::optional<Event> got = servedevent(*message);
          if (!got || !wanted(got->port)) continue;
          const Event& event = *got;
          const auto key = std::make_pair(event.port, event.rom.bytes());
          if (!reconciled) {
            if (event.kind == Event::Kind::arrived) now[key] = event;
            else now.erase(key);
            continue;
          }
          std::vector<Event> found;
          if (event.kind == Event::Kind::arrived ? known.emplace(key, event).second : known.erase(key) > 0)
            found.push_back(event);
          push(found);
          ++passes;
        }
      } catch (const buslink::ServedError& error) {
        lostwhy = error.what();
      }
      if (stopping) break;
      away = true;
      tellserver(false, lostwhy + "; looking for it again");
      if (!sleepfor(delay)) break;
    }
  }

  void run() {
    try {
      if (bus->served && bus->served->has("subscribe")) {
        runsubscribed();
      }
      while (!stopping && !bus->served) {
        const auto start = steady_clock::now();
        paused = steady_clock::duration::zero();
        std::vector<int> looked;
        for (const int port : ports()) {
          const auto until = adapterlessuntil.find(port);
          if (until != adapterlessuntil.end() && start < until->second) {
            compare(port, Surveyed{{}, true, std::nullopt});  // its buttons, if any, are missed
            continue;
          }
          looked.push_back(port);
        }
        // One port to look at: its session may stay open across the pause.
        for (const int port : looked) {
          if (stopping) break;
          survey(port, looked.size() == 1);
        }
        ++passes;
        std::unique_lock guard(bus->lock);
        // The pause (what the search passes left of it) ends early for a stop, and a kept
        // session ends for whoever waits for the bus.
        const auto rest = std::max(steady_clock::duration(options.interval) - paused, steady_clock::duration::zero());
        bus->turn.wait_for(guard, rest, [&] { return stopping.load() || (kept && !bus->queue.empty()); });
        if (kept && !bus->queue.empty()) {
          guard.unlock();
          kept.reset();
        }
      }
    } catch (...) {
      const std::lock_guard guard(lock);
      failure = std::current_exception();
    }
    kept.reset();
    const std::lock_guard guard(lock);
    stopping = true;
    if (events.empty()) signal();
    ended = true;
    queued.notify_all();
  }
};

Watcher::Watcher(Bus& bus, WatchOptions options) : state_(std::make_unique<State>()) {
  if (!bus.state_ || bus.state_->closed) throw Error(ErrorKind::ended, "the bus is closed (or moved from)");
  bus.state_->checkprocess();
  if (options.port) portaddress(*options.port);
  if (options.misses < 1)
    throw Error(ErrorKind::badargument, "a watcher's debounce needs at least 1 missed survey, not " +
                                            std::to_string(options.misses));
  if (options.interval.count() < 0 || options.adapterless.count() < 0)
    throw Error(ErrorKind::badargument, "a watcher's intervals cannot be negative");
  state_->bus = bus.state_;
  state_->options = std::move(options);
  state_->eventfd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state_->eventfd < 0)
    throw Error(ErrorKind::busunavailable, std::string("a watcher needs an eventfd: ") + std::strerror(errno));
  // The caller's threads take the process's signals, not the watcher's, whose waits on
  // the host's clock a handler would only cut short.
  sigset_t all, old;
  sigfillset(&all);
  for (const int synchronous : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT}) sigdelset(&all, synchronous);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  State* state = state_.get();
  try {
    state_->thread = std::thread([state] { state->run(); });
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::close(state_->eventfd);
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  const std::lock_guard guard(state_->bus->lock);
  ++state_->bus->watchers;
}

Watcher::~Watcher() {
  // In a fork the watcher's thread did not come along, and a lock it held at the fork stays
  // held: nothing of it is touched, joined or freed there.
  if (state_->bus->forked()) {
    (void)state_.release();
    return;
  }
  stop();
  if (state_->thread.joinable()) state_->thread.join();
  {
    const std::lock_guard guard(state_->bus->lock);
    --state_->bus->watchers;
  }
  ::close(state_->eventfd);
}

void Watcher::stop() {
  state_->bus->checkprocess();
  state_->stopping = true;
  // Wakes the pause, and a wait for the bus's turn.
  const std::lock_guard guard(state_->bus->lock);
  state_->bus->turn.notify_all();
}

bool Watcher::stopped() const { return state_->stopping; }

int Watcher::fd() const { return state_->eventfd; }

std::uint64_t Watcher::passes() const { return state_->passes; }

std::optional<Event> Watcher::next() { return wait(std::chrono::milliseconds(0)); }

std::optional<Event> Watcher::wait(std::chrono::milliseconds timeout) {
  state_->bus->checkprocess();
  std::unique_lock guard(state_->lock);
  state_->queued.wait_for(guard, timeout, [&] { return !state_->events.empty() || state_->ended || state_->stopping; });
  if (state_->events.empty()) {
    if (state_->failure) {
      std::exception_ptr failure = std::exchange(state_->failure, nullptr);
      std::rethrow_exception(failure);
    }
    return std::nullopt;
  }
  Event event = std::move(state_->events.front());
  state_->events.pop_front();
  // The descriptor stays readable for what is left, and once the watching ended.
  if (state_->events.empty() && !state_->ended) state_->drain();
  return event;
}

}  // namespace zebkit
