// SPDX-License-Identifier: MIT
// What the bus, the sessions and the handles share inside zebkit.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "buslink/link.h"
#include "buslink/selected.h"
#include "buttons/memory.h"
#include "sim/filebus.h"
#include "zebkit/zebkit.h"

namespace zebkit {

struct Bus::State {
  std::unique_ptr<buslink::Platform> platform;
  std::unique_ptr<buslink::Link> link;
  sim::FileBus* file = nullptr;  // inside platform, on the simulated bus
  std::array<bool, lastport + 1> sessions{};  // the ports with a session open
  bool closed = false;
};

namespace detail {

struct SessionState {
  std::shared_ptr<Bus::State> bus;
  buslink::Port* port = nullptr;
  int number = 0;
  bool adapter = false;
  bool ended = false;
  // Throws ended once the session or its bus has ended.
  void check() const;
};

// Selects `rom` on the session's port; nothing when it does not answer.
std::optional<buslink::Selected> select(SessionState& session, const Rom& rom);

// One operation on one button, named in every error it raises.
class Operation {
 public:
  // Finds the button on the bus; throws ended or notfound.
  Operation(Handle& handle, std::string what);
  // Throws `kind` with "WHAT on button ROM, port N (ADDR): DETAIL".
  [[noreturn]] void fail(ErrorKind kind, const std::string& detail) const;
  // Selects the button again for the next command; throws stoppedanswering naming `step`.
  buslink::Selected& select(std::string_view step);
  // The selection the operation began with.
  buslink::Selected& button() { return *selected_; }
  // After a read: a button that left mid-read sends FFh bytes that look like data.
  void stillthere(std::string_view step) { (void)select(step); }
  // A write through the scratchpad that did not get to its end: throws what it found.
  void failedwrite(const buttons::PageWrite& write, buttons::TargetAddress address, const Page& data) const;

 private:
  Handle& handle_;
  std::string what_;
  std::optional<buslink::Selected> selected_;
};

// Throws readbackdiffers naming the first byte that differs.
void comparepage(const Operation& operation, const Page& wrote, const Page& read, std::string_view what);

}  // namespace detail

}  // namespace zebkit
