// SPDX-License-Identifier: MIT
#include "platform/openbus.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/parport.h"
#include "platform/rawio.h"
#include "platform/simhost.h"
#include "platform/trace.h"
#include "sim/busfile.h"
#include "sim/busform.h"

namespace platform {

namespace {
// Turns the text of ZEB_BUS into a platform to run on, simulated or on real ports, or into an
// error message. parsebusform sorts the text into a kind, and openbus opens the backend for it.
// openbusorexit wraps this for a main: it exits on failure, puts a tracer in front when one is
// asked for, and keeps the result in a static. An empty platform is what marks a failure.
constexpr const char* acceptedforms = "sim, sim:PATH, simhost, simhost:PATH, parport or rawio";

OpenedBus opensim(const std::string& path, bool hosttimed, const sim::DeviceContext& context) {
  OpenedBus opened;
  try {
    std::unique_ptr<sim::FileBus> bus = sim::FileBus::open(path.empty() ? sim::defaultbuspath() : path, context);
    // Filled in before either branch below moves the bus away.
    opened.kept = {{bus->path(), "the bus file"}, {sim::lockpath(bus->path()), "the bus file's lock"}};
    if (hosttimed) {
      auto host = std::make_unique<SimHost>(std::move(bus), SimHost::Setup{});
      // The move hands over ownership but leaves the object where it is, so this pointer stays
      // good while the platform lives. The summary must not be called after that.
      const SimHost* kept = host.get();
      opened.summary = [kept] { return kept->summary(); };
      opened.platform = std::move(host);
    } else {
      const sim::Machine* machine = bus.get();
      opened.summary = [machine] { return machine->summary(); };
      opened.platform = std::move(bus);
    }
  } catch (const sim::BusFileError& error) {
    // Only a bus file error becomes a message; other exceptions pass to the caller.
    opened.error = error.what();
  }
  return opened;
}
}  // namespace

std::int64_t hostcalendar() { return static_cast<std::int64_t>(std::time(nullptr)); }

OpenedBus openbus(const char* value, const sim::DeviceContext& context) {
  const sim::BusForm form = sim::parsebusform(value, acceptedforms);
  switch (form.kind) {
    case sim::BusForm::Kind::sim:
      return opensim(form.path, false, context);
    case sim::BusForm::Kind::simhost:
      return opensim(form.path, true, context);
    case sim::BusForm::Kind::parport:
      return {Parport::openparport(), "", {}, {}};
    case sim::BusForm::Kind::rawio: {
      OpenedBus opened;
      opened.platform = Rawio::openrawio(opened.error);
      return opened;
    }
    case sim::BusForm::Kind::invalid:
      break;
  }
  return {nullptr, form.error, {}, {}};
}

buslink::Platform& openbusorexit(const char* program) {
  // Call this once per process: a second call replaces the platform and leaves the first reference
  // dangling.
  static std::unique_ptr<buslink::Platform> kept;
  OpenedBus opened = openbus(std::getenv("ZEB_BUS"), sim::DeviceContext{hostcalendar});
  if (!opened.platform) {
    std::fprintf(stderr, "%s: %s\n", program, opened.error.c_str());
    std::exit(2);
  }
  // ZEB_TRACE=FILE: the chosen backend behind a tracer; kept in the static, so the file
  // gets its totals on exit() too.
  const char* trace = std::getenv("ZEB_TRACE");
  // An empty ZEB_TRACE counts as unset.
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
