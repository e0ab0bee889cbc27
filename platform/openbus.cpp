// SPDX-License-Identifier: MIT
#include "platform/openbus.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "platform/parport.h"
#include "platform/rawio.h"
#include "platform/trace.h"
#include "sim/busfile.h"

namespace platform {

namespace {
constexpr const char* acceptedforms = "sim, sim:PATH, parport or rawio";

OpenedBus opensim(const std::string& path, const sim::DeviceContext& context) {
  OpenedBus opened;
  try {
    std::unique_ptr<sim::FileBus> bus = sim::FileBus::open(path.empty() ? sim::defaultbuspath() : path, context);
    opened.kept = {{bus->path(), "the bus file"}, {sim::lockpath(bus->path()), "the bus file's lock"}};
    const sim::Machine* machine = bus.get();
    opened.summary = [machine] { return machine->summary(); };
    opened.platform = std::move(bus);
  } catch (const sim::BusFileError& error) {
    opened.error = error.what();
  }
  return opened;
}
}  // namespace

std::int64_t hostcalendar() { return static_cast<std::int64_t>(std::time(nullptr)); }

OpenedBus openbus(const char* value, const sim::DeviceContext& context) {
  const std::string_view form = value == nullptr ? "sim" : value;
  if (form == "sim" || form.empty()) return opensim("", context);
  if (form.substr(0, 4) == "sim:") {
    if (form.size() == 4) return {nullptr, "ZEB_BUS=sim: needs a path after the colon", {}, {}};
    return opensim(std::string(form.substr(4)), context);
  }
  if (form == "parport") return {Parport::openparport(), "", {}, {}};
  if (form == "rawio") {
    OpenedBus opened;
    opened.platform = Rawio::openrawio(opened.error);
    return opened;
  }
  return {nullptr, "ZEB_BUS='" + std::string(form) + "' is not a bus; use " + acceptedforms, {}, {}};
}

buslink::Platform& openbusorexit(const char* program) {
  static std::unique_ptr<buslink::Platform> kept;
  OpenedBus opened = openbus(std::getenv("ZEB_BUS"), sim::DeviceContext{hostcalendar});
  if (!opened.platform) {
    std::fprintf(stderr, "%s: %s\n", program, opened.error.c_str());
    std::exit(2);
  }
  // ZEB_TRACE=FILE: the chosen backend behind a tracer; kept in the static, so the file
  // gets its totals on exit() too.
  const char* trace = std::getenv("ZEB_TRACE");
  if (trace != nullptr && trace[0] != '\0') {
    std::string error;
    std::unique_ptr<TraceWriter> writer = TraceWriter::open(trace, opened.kept, error);
    if (!writer) {
      std::fprintf(stderr, "%s: %s\n", program, error.c_str());
      std::exit(2);
    }
    kept = std::make_unique<Tracer>(std::move(opened.platform), std::move(writer), program, opened.summary);
    return *kept;
  }
  kept = std::move(opened.platform);
  return *kept;
}

}  // namespace platform
