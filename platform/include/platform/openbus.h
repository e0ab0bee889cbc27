// SPDX-License-Identifier: MIT
// Chooses the backend behind the programs from ZEB_BUS.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "boundary/platform.h"
#include "platform/trace/writer.h"
#include "sim/devices/device.h"

namespace platform {

struct OpenedBus {
  std::unique_ptr<buslink::Platform> platform;
  std::string error;  // why not, when platform is empty
  // Files the backend keeps (the bus file and its lock), which a trace must not overwrite.
  std::vector<KeptFile> kept;
  // The backend's own line at the end of a trace; empty for none.
  std::function<std::string()> summary;
};

// `value` is ZEB_BUS, nullptr when unset.
OpenedBus openbus(const char* value, const sim::DeviceContext& context);

// For a program's main: the bus that ZEB_BUS names, kept until the process ends
// (also through exit()); otherwise one line on stderr and exit status 2.
buslink::Platform& openbusorexit(const char* program);

// Calendar seconds from the host clock.
std::int64_t hostcalendar();

}  // namespace platform
