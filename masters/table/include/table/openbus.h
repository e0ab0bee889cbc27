// SPDX-License-Identifier: MIT
// Chooses the backend behind the programs from ZEB_BUS: the simulated bus (on virtual time
// or on the host's clock) or a hardware one. Above both the simulator and the hardware
// backends, so that neither depends on the other.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>
#include <memory>
#include <string>
#include <vector>

#include "boundary/opened.h"
#include "zebkit/buslink/platform.h"
#include "zebkit/buslink/link.h"
#include "zebkit/buslink/port.h"
#include "trace/writer.h"
#include "sim/devices/device.h"

namespace sim {
class FileBus;
}

namespace table {

// The backend a form names, opened: a platform or ports, whichever it has.
struct OpenedBus {
  std::unique_ptr<buslink::Platform> platform;  // a KT8030 backend
  // Or the ports of masters that are not a KT8030 (serial:DEVICE), port 1 first.
  std::vector<std::unique_ptr<buslink::Port>> ports;
  std::string where;  // what the ports are, for a trace
  // Files the backend keeps (the bus file and its lock), which a trace must not overwrite.
  std::vector<trace::KeptFile> kept;
  // The backend's own line at the end of a trace; empty for none.
  std::function<std::string()> summary;
  sim::FileBus* file = nullptr;  // the simulated bus inside platform, when it is one
  std::string untraceable;       // why ZEB_TRACE cannot trace this bus; empty when it can
};

// `value` is ZEB_BUS, nullptr when unset. On a bus file in use, waits for it up to `wait`,
// in turn with other programs that wait. Without `realtime` the hardware backends (and
// simhost) leave the process's scheduling as it is. Refused, with the backend's own line,
// for an unknown form, a bus file that cannot be used, a bus in use, or a backend that
// cannot start.
buslink::Opened<OpenedBus> openbus(const char* value, const sim::DeviceContext& context,
                                   std::chrono::milliseconds wait = {}, bool realtime = true);
// The same for a form given whole (not unset): empty or holding a NUL, it is refused.
buslink::Opened<OpenedBus> openbus(std::string_view form, const sim::DeviceContext& context,
                                   std::chrono::milliseconds wait = {}, bool realtime = true);

// Puts the opened backend behind a trace that `writer` writes, titled `title`.
void tracebus(OpenedBus& bus, std::unique_ptr<trace::TraceWriter> writer, const std::string& title);
// The link over the opened backend: over its platform, which stays in `bus`, or owning its ports.
std::unique_ptr<buslink::Link> makelink(OpenedBus& bus);

// The longest wait for a bus in use that ZEB_WAIT or an option may ask for, in seconds.
inline constexpr int longestwait = 86400;
// A wait in seconds as ZEB_WAIT and zeb's --wait take it: a decimal number from 0 to
// longestwait, at most three decimals ("2", "0.5"). Nothing, with `error` set, otherwise.
std::optional<std::chrono::milliseconds> parsewait(std::string_view text, std::string& error);

// For a program's main: the bus that ZEB_BUS names, kept until closebus or the end of the
// process (also through exit()); otherwise one line on stderr and exit status 2. Makes sure
// first that descriptors 0, 1 and 2 are open. ZEB_WAIT=SECONDS waits that long for a bus
// file in use, served in turn; unset, a bus in use is refused at once.
buslink::Link& openbusorexit(const char* program);

// For a program whose screen covers the terminal, once it is up: the simulated bus's
// complaints about failed saves, and the serial master's faults, wait until closebus (the
// bus file's also until exit) instead of going under it.
void holdbusmessages();

// A device write the program went on from without its save: the run ends with this status.
inline constexpr int lostsavestatus = 3;

// For the end of a program's main: closes the bus of openbusorexit, saving what is unsaved,
// and returns the status to end with: `status`, or lostsavestatus in place of 0 when a save
// of the run failed, after one line on stderr that counts the writes concerned.
int closebus(const char* program, int status);

// Calendar seconds from the host clock.
std::int64_t hostcalendar();

}  // namespace table
