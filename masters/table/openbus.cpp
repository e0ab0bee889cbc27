// SPDX-License-Identifier: MIT
#include "table/openbus.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

#include "parport/parport.h"
#include "parport/rawio.h"
#include "trace/trace.h"
#include "trace/porttrace.h"
#include "sim/simhost.h"
#include "serial/serialport.h"
#include "sim/busdisk.h"
#include "sim/busfile.h"
#include "table/busform.h"
#include "sim/filebus.h"
#include "zebd/client.h"
#include "zebd/remoteport.h"
#include "zebd/served.h"
#include "zebd/socketpath.h"
#include "vocabulary/text.h"

namespace table {

namespace {
using Result = buslink::Opened<OpenedBus>;

constexpr const char* acceptedforms =
    "sim, sim:PATH, simhost, simhost:PATH, parport, rawio, serial:DEVICE, zebd or zebd:SOCKET";

// A port number with no master behind it, as a printer port without an adapter: nothing
// answers, and the bus idles high.
class NoMaster final : public buslink::Port {
 public:
  buslink::Status open() override { return buslink::Status::noanswer; }
  buslink::Status close() override { return buslink::Status::ok; }
  buslink::Status reset() override { return buslink::Status::nopresence; }
  buslink::Slot bitslot(std::uint8_t) override { return {1, buslink::Status::ok}; }
  bool canswitchspeed() const override { return false; }
  buslink::Status setspeed(buslink::Speed) override { return buslink::Status::unsupported; }
  buslink::Speed speed() const override { return buslink::Speed::normal; }
};

// The serial master's lines on stderr; while a screen covers the terminal they wait for
// closebus, as the bus file's complaints do.
bool holdingserial = false;
std::string heldserial;

void tellserial(const std::string& line) {
  if (holdingserial)
    heldserial += line + "\n";
  else
    std::fprintf(stderr, "%s\n", line.c_str());
}

// The serial master on port 1; ports 2 and 3 have none, as on a bus with one adapter.
Result openserial(const std::string& device) {
  OpenedBus opened;
  try {
    std::unique_ptr<serial::SerialPort> port = serial::SerialPort::opendevice(device, tellserial);
    const serial::SerialPort* master = port.get();
    opened.summary = [master] {
      const serial::Master::Counts& made = master->master().counts();
      char text[200];
      std::snprintf(text, sizeof text,
                    "serial master: %llu resets and %llu slots in %llu transfers, %.3f ms on the wire of a real UART",
                    static_cast<unsigned long long>(made.resets), static_cast<unsigned long long>(made.slots),
                    static_cast<unsigned long long>(made.transfers),
                    static_cast<double>(serial::wiretime(made).count()) / 1e6);
      return std::string(text);
    };
    opened.ports.push_back(std::move(port));
    opened.ports.push_back(std::make_unique<NoMaster>());
    opened.ports.push_back(std::make_unique<NoMaster>());
    opened.where = "serial port " + device + " (port 1)";
  } catch (const serial::SerialError& error) {
    return Result::refused(error.what());
  }
  return Result(std::move(opened));
}

Result opensim(const std::string& path, bool hosttimed, const sim::DeviceContext& context,
               std::chrono::milliseconds wait, bool realtime) {
  OpenedBus opened;
  try {
    std::unique_ptr<sim::FileBus> bus =
        sim::FileBus::open(path.empty() ? sim::defaultbuspath() : path, context, wait);
    opened.kept = {{bus->path(), "the bus file"}, {sim::lockpath(bus->path()), "the bus file's lock"}};
    opened.file = bus.get();
    if (hosttimed) {
      sim::SimHost::Setup setup;
      setup.realtime = realtime;
      auto host = std::make_unique<sim::SimHost>(std::move(bus), setup);
      const sim::SimHost* kept = host.get();
      opened.summary = [kept] { return kept->summary(); };
      opened.platform = std::move(host);
    } else {
      const sim::Machine* machine = bus.get();
      opened.summary = [machine] { return machine->summary(); };
      opened.platform = std::move(bus);
    }
  } catch (const sim::BusFileError& error) {
    return Result::refused(error.what());
  }
  return Result(std::move(opened));
}

// The program's bus, from openbusorexit to closebus or the end of the process.
std::unique_ptr<buslink::Platform> kept;
std::unique_ptr<buslink::Link> keptlink;
sim::FileBus* keptfile = nullptr;

std::string writes(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " device write was" : " device writes were");
}
}  // namespace

std::int64_t hostcalendar() { return static_cast<std::int64_t>(std::time(nullptr)); }

Result openbus(const char* value, const sim::DeviceContext& context, std::chrono::milliseconds wait,
               bool realtime) {
  return openbus(value == nullptr ? std::string_view("sim") : std::string_view(value), context, wait, realtime);
}

std::optional<std::chrono::milliseconds> parsewait(std::string_view text, std::string& error) {
  const std::string shown = "'" + vocabulary::printable(text, 40) + "'";
  std::int64_t whole = 0, thousandths = 0;
  std::size_t at = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9')
    whole = std::min<std::int64_t>(whole * 10 + (text[at++] - '0'), longestwait + 1);
  const std::size_t digits = at;
  if (at < text.size() && text[at] == '.' && digits > 0) {
    int places = 0;
    for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9' && places < 3; ++places)
      thousandths = thousandths * 10 + (text[at++] - '0');
    if (places == 0) at = std::string_view::npos;
    for (; places < 3; ++places) thousandths *= 10;
  }
  if (digits == 0 || at != text.size()) {
    error = "the wait " + shown + " is not a number of seconds (such as 5 or 0.5)";
    return std::nullopt;
  }
  if (whole > longestwait || (whole == longestwait && thousandths > 0)) {
    error = "the wait " + shown + " is longer than " + std::to_string(longestwait) + " seconds, the longest";
    return std::nullopt;
  }
  return std::chrono::milliseconds(whole * 1000 + thousandths);
}

Result openbus(std::string_view value, const sim::DeviceContext& context, std::chrono::milliseconds wait,
               bool realtime) {
  const sim::BusForm form = sim::parsebusform(value, acceptedforms);
  switch (form.kind) {
    case sim::BusForm::Kind::sim:
      return opensim(form.path, false, context, wait, realtime);
    case sim::BusForm::Kind::simhost:
      return opensim(form.path, true, context, wait, realtime);
    case sim::BusForm::Kind::parport: {
      parport::ParportSetup setup;
      setup.realtime = realtime;
      auto parport = parport::Parport::open(setup);
      if (!parport) return Result::refused(parport.reason());
      OpenedBus opened;
      opened.platform = parport.take();
      return Result(std::move(opened));
    }
    case sim::BusForm::Kind::rawio: {
      auto rawio = parport::Rawio::open(realtime);
      if (!rawio) return Result::refused(rawio.reason());
      OpenedBus opened;
      opened.platform = rawio.take();
      return Result(std::move(opened));
    }
    case sim::BusForm::Kind::serial:
      return openserial(form.path);
    case sim::BusForm::Kind::zebd: {
      OpenedBus opened;
      const std::string socket = form.path.empty() ? zebd::clientsocketpath() : form.path;
      try {
        zebd::ServedConnection connection = zebd::connectserved(socket);
        opened.ports = std::move(connection.ports);
        opened.served = std::move(connection.served);
        opened.where = "zebd on " + socket;
        // The server traces the bus it runs; its clients see only their own share of it.
        opened.untraceable = "ZEB_TRACE cannot trace a bus served by zebd: set it for the server";
      } catch (const zebd::ClientError& error) {
        return Result::refused(error.what());
      }
      return Result(std::move(opened));
    }
    case sim::BusForm::Kind::invalid:
      break;
  }
  return Result::refused(form.error);
}

void tracebus(OpenedBus& bus, std::unique_ptr<trace::TraceWriter> writer, const std::string& title) {
  if (bus.platform) {
    bus.platform = std::make_unique<trace::Tracer>(std::move(bus.platform), std::move(writer), title, bus.summary);
  } else if (!bus.ports.empty()) {
    bus.ports[0] = std::make_unique<trace::PortTracer>(std::move(bus.ports[0]), std::move(writer), title, bus.where, bus.summary);
  }
}

std::unique_ptr<buslink::Link> makelink(OpenedBus& bus) {
  if (bus.platform) return std::make_unique<buslink::Link>(*bus.platform);
  return std::make_unique<buslink::Link>(std::move(bus.ports));
}

buslink::Link& openbusorexit(const char* program) {
  // Before anything is opened: the bus file's lock must not become standard output.
  // Without them there may be nowhere to say so.
  if (!sim::openstandarddescriptors()) _exit(2);
  const auto refuse = [program](const std::string& why) {
    std::fprintf(stderr, "%s: %s\n", program, why.c_str());
    std::exit(2);
  };
  std::chrono::milliseconds wait{};
  if (const char* value = std::getenv("ZEB_WAIT"); value != nullptr) {
    std::string error;
    const auto asked = parsewait(value, error);
    if (!asked) refuse("ZEB_WAIT: " + error);
    wait = *asked;
  }
  // What cannot take a trace is refused before the bus file's lock is taken.
  const char* trace = std::getenv("ZEB_TRACE");
  if (trace != nullptr && trace[0] != '\0') {
    if (const auto can = trace::TraceWriter::canopen(trace); !can) refuse(can.reason());
  }
  Result chosen = openbus(std::getenv("ZEB_BUS"), sim::DeviceContext{hostcalendar}, wait);
  if (!chosen) refuse(chosen.reason());
  OpenedBus& opened = *chosen;
  if (trace != nullptr && trace[0] != '\0' && !opened.untraceable.empty()) refuse(opened.untraceable);
  // ZEB_TRACE=FILE: the chosen backend behind a tracer; kept in the static, so the file
  // gets its totals on exit() too.
  keptfile = opened.file;
  if (trace != nullptr && trace[0] != '\0') {
    auto writer = trace::TraceWriter::open(trace, opened.kept);
    if (!writer) refuse(writer.reason());
    tracebus(opened, writer.take(), program);
  }
  keptlink = makelink(opened);
  kept = std::move(opened.platform);
  return *keptlink;
}

void holdbusmessages() {
  if (keptfile != nullptr) keptfile->holdcomplaints();
  holdingserial = true;
}

int closebus(const char* program, int status) {
  sim::FileBus::Losses losses;
  std::string path;
  if (keptfile != nullptr) {
    losses = keptfile->close();
    path = sim::shownpath(keptfile->path());
  }
  keptfile = nullptr;
  holdingserial = false;
  std::fputs(heldserial.c_str(), stderr);
  heldserial.clear();
  // The link goes first: its KT8030 ports point into the platform.
  keptlink.reset();
  kept.reset();
  if (losses.unsavedwrites == 0) return status;
  if (losses.lostwrites > 0)
    std::fprintf(stderr, "%s: %s not saved in %s\n", program, writes(losses.lostwrites).c_str(), path.c_str());
  else
    std::fprintf(stderr, "%s: %s saved late in %s, after a failed save\n", program,
                 writes(losses.unsavedwrites).c_str(), path.c_str());
  return status == 0 ? lostsavestatus : status;
}

}  // namespace table
