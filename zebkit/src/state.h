// SPDX-License-Identifier: MIT
// What the bus, the sessions and the handles share inside zebkit.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "buslink/buslink.h"
#include "sim/filebus.h"
#include "zebkit/zebkit.h"

namespace zebkit {

struct Bus::State {
  ~State();
  std::unique_ptr<buslink::Platform> platform;
  sim::FileBus* file = nullptr;  // inside platform, on the simulated bus
  // The bus library has one state: sessions of different threads (a watcher's) take turns.
  std::mutex lock;
  std::condition_variable turn;  // a session ended, or someone waits for one
  int sessionport = 0;  // the port whose session is open, 0 for none
  std::thread::id sessionthread;
  std::uint64_t nextticket = 0;
  std::set<std::uint64_t> queue;  // the tickets of the sessions that wait for their turn
  int watchers = 0;  // watchers running on the bus
};

namespace detail {

// Brings `rom` into the library's ROM buffer and addresses it; false when it does not answer.
bool seek(Session& session, const Rom& rom);

// One operation on one button, named in every error it raises.
class Operation {
 public:
  // Finds the button on the bus; throws notfound.
  Operation(Handle& handle, std::string what);
  // Throws `kind` with "WHAT on button ROM, port N (ADDR): DETAIL".
  [[noreturn]] void fail(ErrorKind kind, const std::string& detail) const;
  // A command's select failed: the button stopped answering at `step`.
  void answered(buslink::Truth selected, std::string_view step) const;
  // After a read: a button that left mid-read sends FFh bytes that look like data.
  void stillthere(std::string_view step) const;

 private:
  Handle& handle_;
  std::string what_;
};

// Overdrive from a successful switch to the end of the operation, also when it throws.
class Overdrive {
 public:
  Overdrive() : on_(buslink::overdriveon() != 0) {}
  ~Overdrive() { off(); }
  Overdrive(const Overdrive&) = delete;
  Overdrive& operator=(const Overdrive&) = delete;
  bool on() const { return on_; }
  void off() {
    if (on_) buslink::overdriveoff();
    on_ = false;
  }

 private:
  bool on_;
};

// Runs `body` at overdrive speed when the bus goes there and the button answers at it,
// else at normal speed; says which.
template <typename Body>
bool atbestspeed(Session& session, const Rom& rom, Body body) {
  Overdrive overdrive;
  // A button that cannot go to overdrive ignores overdrive slots: take it at normal speed.
  if (overdrive.on() && !seek(session, rom)) overdrive.off();
  const bool fast = overdrive.on();
  body();
  return fast;
}

// 32 bytes through the scratchpad and one copy, the scratchpad checked before the copy.
void writethroughscratch(const Operation& operation, std::uint16_t address, const Page& data);
// Throws readbackdiffers naming the first byte that differs.
void comparepage(const Operation& operation, const Page& wrote, const Page& read, std::string_view what);

}  // namespace detail

}  // namespace zebkit
