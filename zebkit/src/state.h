// SPDX-License-Identifier: MIT
// What the bus, the sessions and the handles share inside zebkit.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "zebkit/buslink/link.h"
#include "zebkit/buslink/selected.h"
#include "buslink/served.h"
#include "buttons/memory.h"
#include "table/openbus.h"
#include "zebkit/zebkit.h"

namespace zebkit {

struct Bus::State {
  // In a process forked from the one that opened the bus, everything is left as it is:
  // a save would overwrite what the opener wrote since.
  ~State();
  // Throws ended in a process other than the one that opened the bus.
  void checkprocess() const;
  bool forked() const { return getpid() != process; }

  pid_t process = getpid();
  std::unique_ptr<buslink::Platform> platform;
  std::unique_ptr<buslink::Link> link;
  std::unique_ptr<table::BusFile> file;  // on the simulated bus: its file, inside platform
  std::array<bool, lastport + 1> sessions{};  // the ports with a session open
  bool closed = false;
  // A bus is used by one thread at a time: the thread whose sessions are open owns it, and
  // the others (a watcher's) wait for their turn, first come, first served.
  std::mutex lock;
  std::condition_variable turn;  // the bus became free, or someone waits for it
  std::thread::id owner;
  int owned = 0;  // the owner's sessions open
  std::uint64_t nextticket = 0;
  std::set<std::uint64_t> queue;  // the tickets of the threads that wait
  int watchers = 0;               // watchers running on the bus
  // A bus server that runs whole operations; the ports above are its byte path.
  std::shared_ptr<buslink::ServedBus> served;
  // The served ports' adapters, as the server last told them, and when.
  std::array<std::optional<bool>, lastport + 1> servedadapter{};
  std::chrono::steady_clock::time_point servedadapterat{};
};

namespace detail {

struct SessionState {
  std::shared_ptr<Bus::State> bus;
  buslink::Port* port = nullptr;
  int number = 0;
  bool adapter = false;
  // The master itself failed the session's first slot (a serial adapter unplugged, a lost
  // server): whether an adapter is there is not known.
  bool masterfailed = false;
  // Why the last select by the search failed, ok when it did not.
  buslink::Status selectstatus = buslink::Status::ok;
  bool ended = false;
  // The master and the buttons able to go there are at overdrive, by this session's last
  // overdrive skip, with no reset at normal speed since: an operation may start with an
  // overdrive reset. A button that came since waits at normal speed and answers no such
  // reset, so a select that fails at overdrive starts again from normal speed.
  bool fast = false;
  // On a served bus: the server that runs this session's operations whole. The port is
  // opened (leased) only for the byte path, once master() is asked for, and from then on
  // the session's operations go by it.
  buslink::ServedBus* served = nullptr;
  bool opened = false;
  // The served bus when it runs `op` whole for this session; nullptr for the byte path.
  buslink::ServedBus* serving(std::string_view op) const {
    return served != nullptr && !opened && served->has(op) ? served : nullptr;
  }
  // Throws ended once the session or its bus has ended.
  void check() const;
  // On a served bus, the port leased and opened for the byte path, once.
  void bytepath();
  // The master back at normal speed; the next reset brings every button back to it.
  void normalspeed();
  // Every button able to go to overdrive goes there, and the master: says whether it did.
  bool gofast();
  // Whether the line reads 0 by itself: after a reset no button drives a read slot, so
  // two that read 0 show a line held low (a short, a button stuck in a slot). At the
  // speed the session is at; the next operation starts with a reset anyway.
  bool heldlow();
  // Selects `rom` at overdrive where it answers there, else at normal speed; nothing
  // when it answers neither. Leaves `fast` saying which speed the selection is at.
  std::optional<buslink::Selected> selectbest(const Rom& rom);
  // Makes the bus this thread's, waiting while another thread has sessions open on it;
  // false when `giveup` turned true first.
  static bool taketurn(Bus::State& bus, const std::atomic<bool>* giveup);
  // One of this thread's sessions on the bus ended.
  static void releaseturn(Bus::State& bus);
  // A served port's adapter as the server tells it: asked once for every port, again after a while.
  static bool servedadapter(Bus::State& bus, int port);
};

// Runs one whole operation on a served bus; its failure is thrown as the API's Error.
nlohmann::json runserved(buslink::ServedBus& served, nlohmann::json request);
// The request for `op` on the handle's button and port.
nlohmann::json servedrequest(const Handle& handle, std::string_view op);
// Hex digits as the protocol carries bytes, and back; throws stoppedanswering for a reply
// that does not hold `count` bytes.
std::string servedhex(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> servedbytes(const nlohmann::json& reply, const char* field, std::size_t count);

// Why a survey or a read of a bus held low failed.
inline constexpr std::string_view heldlowtext = "every slot reads 0, as on a line held low (a short, or a button stuck in a slot)";

// The master failed a slot of an operation (a wrong or lost echo, a slot it did not end in
// time): what it read since is not what the bus holds. A stoppedanswering to callers; an
// operation that may run again from a fresh select catches it to retry.
class MasterFailure : public Error {
 public:
  using Error::Error;
};

// How often a read whose master failed runs again from a fresh select before the failure
// is the caller's.
inline constexpr int masterretries = 2;

// Selects `rom` on the session's port; nothing when it does not answer.
std::optional<buslink::Selected> select(SessionState& session, const Rom& rom);

// One operation on one button, named in every error it raises.
class Operation {
 public:
  // Finds the button on the bus; throws ended or notfound.
  Operation(Handle& handle, std::string what);
  // The same, beginning with `selected` when a select just made it.
  Operation(Handle& handle, std::string what, std::optional<buslink::Selected> selected);
  // Throws `kind` with "WHAT on button ROM, port N (ADDR): DETAIL"; a read-back that
  // differs after a failed slot is the master's failure instead.
  [[noreturn]] void fail(ErrorKind kind, const std::string& detail) const;
  // Selects the button again for the next command; throws stoppedanswering naming `step`,
  // or MasterFailure when a slot since the last select failed.
  buslink::Selected& select(std::string_view step);
  // Throws MasterFailure naming `step` when a slot since the last select failed: checked
  // before anything read is given out.
  void checkslots(std::string_view step) const;
  // Throws MasterFailure: the master failed with `status` at `step`.
  [[noreturn]] void masterfailed(std::string_view step, buslink::Status status) const;
  // The selection the operation began with.
  buslink::Selected& button() { return *selected_; }
  // After a read: a button that left mid-read sends FFh bytes that look like data.
  void stillthere(std::string_view step) { (void)select(step); }
  // A write through the scratchpad that did not get to its end: throws what it found.
  void failedwrite(const buttons::PageWrite& write, buttons::TargetAddress address, const Page& data) const;

 private:
  std::string prefix() const;

  Handle& handle_;
  std::string what_;
  std::optional<buslink::Selected> selected_;
};

// Runs `body` on an operation whose select found the button at the best speed it answers
// at (see SessionState::selectbest); says whether that was overdrive.
template <typename Body>
bool atbestspeed(Handle& button, const std::string& what, Body body) {
  SessionState& session = *button.session;
  session.check();
  std::optional<buslink::Selected> selected = session.selectbest(button.rom);
  const bool fast = session.fast;
  Operation operation(button, what, std::move(selected));
  body(operation);
  return fast;
}

// Reads `into` from `offset` on with one select and one read command, named `what` in
// its errors; `into` stays as it was on a failure. Says whether it ran at overdrive.
bool readrange(Handle& handle, const std::string& what, std::size_t offset, std::span<std::uint8_t> into,
               const Progress& progress);

// Throws readbackdiffers naming the first byte that differs.
void comparepage(const Operation& operation, const Page& wrote, const Page& read, std::string_view what);

}  // namespace detail

}  // namespace zebkit
