// SPDX-License-Identifier: MIT
#include "backends/openbus.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/parport.h"
#include "platform/rawio.h"
#include "platform/trace.h"
#include "backends/simhost.h"
#include "sim/busdisk.h"
#include "sim/busfile.h"
#include "sim/busform.h"
#include "sim/filebus.h"

namespace backends {

namespace {
constexpr const char* acceptedforms = "sim, sim:PATH, simhost, simhost:PATH, parport or rawio";

OpenedBus opensim(const std::string& path, bool hosttimed, const sim::DeviceContext& context) {
  OpenedBus opened;
  try {
    std::unique_ptr<sim::FileBus> bus = sim::FileBus::open(path.empty() ? sim::defaultbuspath() : path, context);
    opened.kept = {{bus->path(), "the bus file"}, {sim::lockpath(bus->path()), "the bus file's lock"}};
    opened.file = bus.get();
    if (hosttimed) {
      auto host = std::make_unique<SimHost>(std::move(bus), SimHost::Setup{});
      const SimHost* kept = host.get();
      opened.summary = [kept] { return kept->summary(); };
      opened.platform = std::move(host);
    } else {
      const sim::Machine* machine = bus.get();
      opened.summary = [machine] { return machine->summary(); };
      opened.platform = std::move(bus);
    }
  } catch (const sim::BusFileError& error) {
    opened.error = error.what();
  }
  return opened;
}

// The program's bus, from openbusorexit to closebus or the end of the process.
std::unique_ptr<buslink::Platform> kept;
sim::FileBus* keptfile = nullptr;

std::string writes(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " device write was" : " device writes were");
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
      return {platform::Parport::openparport(), "", {}, {}};
    case sim::BusForm::Kind::rawio: {
      OpenedBus opened;
      opened.platform = platform::Rawio::openrawio(opened.error);
      return opened;
    }
    case sim::BusForm::Kind::invalid:
      break;
  }
  return {nullptr, form.error, {}, {}};
}

buslink::Platform& openbusorexit(const char* program) {
  // Before anything is opened: the bus file's lock must not become standard output.
  sim::openstandarddescriptors();
  OpenedBus opened = openbus(std::getenv("ZEB_BUS"), sim::DeviceContext{hostcalendar});
  if (!opened.platform) {
    std::fprintf(stderr, "%s: %s\n", program, opened.error.c_str());
    std::exit(2);
  }
  // ZEB_TRACE=FILE: the chosen backend behind a tracer; kept in the static, so the file
  // gets its totals on exit() too.
  keptfile = opened.file;
  const char* trace = std::getenv("ZEB_TRACE");
  if (trace != nullptr && trace[0] != '\0') {
    std::string error;
    std::unique_ptr<platform::TraceWriter> writer = platform::TraceWriter::open(trace, opened.kept, error);
    if (!writer) {
      std::fprintf(stderr, "%s: %s\n", program, error.c_str());
      std::exit(2);
    }
    kept = std::make_unique<platform::Tracer>(std::move(opened.platform), std::move(writer), program, opened.summary);
    return *kept;
  }
  kept = std::move(opened.platform);
  return *kept;
}

void holdbusmessages() {
  if (keptfile != nullptr) keptfile->holdcomplaints();
}

int closebus(const char* program, int status) {
  sim::FileBus::Losses losses;
  std::string path;
  if (keptfile != nullptr) {
    losses = keptfile->close();
    path = sim::shownpath(keptfile->path());
  }
  keptfile = nullptr;
  kept.reset();
  if (losses.unsavedwrites == 0) return status;
  if (losses.lostwrites > 0)
    std::fprintf(stderr, "%s: %s not saved in %s\n", program, writes(losses.lostwrites).c_str(), path.c_str());
  else
    std::fprintf(stderr, "%s: %s saved late in %s, after a failed save\n", program,
                 writes(losses.unsavedwrites).c_str(), path.c_str());
  return status == 0 ? lostsavestatus : status;
}

}  // namespace backends
