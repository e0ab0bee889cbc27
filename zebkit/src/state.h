// SPDX-License-Identifier: MIT
// What the bus, the sessions and the handles share inside zebkit.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "buslink/buslink.h"
#include "sim/filebus.h"
#include "zebkit/zebkit.h"

namespace zebkit {

struct Bus::State {
  ~State();
  std::unique_ptr<buslink::Platform> platform;
  sim::FileBus* file = nullptr;  // inside platform, on the simulated bus
  int sessionport = 0;  // the port whose session is open, 0 for none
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

// 32 bytes through the scratchpad and one copy, the scratchpad checked before the copy.
void writethroughscratch(const Operation& operation, std::uint16_t address, const Page& data);
// Throws readbackdiffers naming the first byte that differs.
void comparepage(const Operation& operation, const Page& wrote, const Page& read, std::string_view what);

}  // namespace detail

}  // namespace zebkit
