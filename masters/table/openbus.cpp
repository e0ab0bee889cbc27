// SPDX-License-Identifier: MIT
#include "table/openbus.h"

#include <algorithm>
#include <ctime>
#include <random>
#include <sstream>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "parport/parport.h"
#include "parport/rawio.h"
#include "serial/serialport.h"
#include "sim/busdisk.h"
#include "sim/busfile.h"
#include "sim/filebus.h"
#include "sim/simhost.h"
#include "table/busform.h"
#include "trace/porttrace.h"
#include "trace/trace.h"
#include "vocabulary/text.h"
#include "zebd/client.h"
#include "zebd/remoteport.h"
#include "zebd/served.h"
#include "zebd/socketpath.h"
#include "zebsim/zebsim.h"

namespace table {

namespace {

// What a master's opener gives: a KT8030 platform or the ports of masters that are not one.
struct Master {
  std::unique_ptr<buslink::Platform> platform;
  std::vector<std::unique_ptr<buslink::Port>> ports;  // port 1 first
  std::string where;  // what the ports are, for a trace
  // Files the master keeps (the bus file and its lock), which a trace must not overwrite.
  std::vector<trace::KeptFile> kept;
  // The master's own line at the end of a trace; empty for none.
  std::function<std::string()> summary;
  sim::FileBus* file = nullptr;  // the simulated bus inside platform, when it is one
  std::string untraceable;       // why ZEB_TRACE cannot trace this bus; empty when it can
  std::shared_ptr<buslink::ServedBus> served;  // a bus server's whole operations
};
using Opening = buslink::Opened<Master>;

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

Opening opensim(const std::string& path, bool hosttimed, const Request& request) {
  Master opened;
  const sim::DeviceContext context{request.calendar ? request.calendar : hostcalendar};
  try {
    std::unique_ptr<sim::FileBus> bus =
        sim::FileBus::open(path.empty() ? sim::defaultbuspath() : path, context, request.wait, request.tell);
    opened.kept = {{bus->path(), "the bus file"}, {sim::lockpath(bus->path()), "the bus file's lock"}};
    opened.file = bus.get();
    if (hosttimed) {
      sim::SimHost::Setup setup;
      setup.realtime = request.realtime;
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
    return Opening::refused(error.what());
  }
  return Opening(std::move(opened));
}

Opening openparport(const std::string&, const Request& request) {
  parport::ParportSetup setup;
  setup.realtime = request.realtime;
  setup.tell = request.tell;
  auto parport = parport::Parport::open(setup);
  if (!parport) return Opening::refused(parport.reason());
  Master opened;
  opened.platform = parport.take();
  return Opening(std::move(opened));
}

Opening openrawio(const std::string&, const Request& request) {
  auto rawio = parport::Rawio::open(request.realtime);
  if (!rawio) return Opening::refused(rawio.reason());
  Master opened;
  opened.platform = rawio.take();
  return Opening(std::move(opened));
}

// The serial master on port 1; ports 2 and 3 have none, as on a bus with one adapter.
Opening openserial(const std::string& device, const Request& request) {
  Master opened;
  try {
    std::unique_ptr<serial::SerialPort> port = serial::SerialPort::opendevice(device, request.tell);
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
    return Opening::refused(error.what());
  }
  return Opening(std::move(opened));
}

Opening openzebd(const std::string& path, const Request&) {
  Master opened;
  const std::string socket = path.empty() ? zebd::clientsocketpath() : path;
  try {
    zebd::ServedConnection connection = zebd::connectserved(socket);
    opened.ports = std::move(connection.ports);
    opened.served = std::move(connection.served);
    opened.where = "zebd on " + socket;
    // The server traces the bus it runs; its clients see only their own share of it.
    opened.untraceable = "ZEB_TRACE cannot trace a bus served by zebd: set it for the server";
  } catch (const zebd::ClientError& error) {
    return Opening::refused(error.what());
  }
  return Opening(std::move(opened));
}

// After a form's name: nothing, or a colon and a path that is required or may be left out.
enum class After { nothing, path, optionalpath };

// The forms: adding a master is one row here and one folder of its own.
struct Row {
  std::string_view name;
  After after;
  BusForm::Kind kind;
  // Refused texts for the name alone (where a path is required) and for the name and a colon.
  std::string_view bare;
  std::string_view colon;
  Opening (*open)(const std::string& path, const Request& request);
};

Opening openvirtual(const std::string& path, const Request& request) { return opensim(path, false, request); }
Opening openhosttimed(const std::string& path, const Request& request) { return opensim(path, true, request); }

constexpr std::string_view needspath = " needs a path after the colon";
constexpr std::string_view needsdevice = " needs the serial port's device, as in serial:/dev/ttyUSB0";
constexpr std::string_view needssocket = " needs the server's socket after the colon, or no colon for the default one";

constexpr Row rows[] = {
    {"sim", After::optionalpath, BusForm::Kind::sim, {}, needspath, openvirtual},
    {"simhost", After::optionalpath, BusForm::Kind::simhost, {}, needspath, openhosttimed},
    {"parport", After::nothing, BusForm::Kind::parport, {}, {}, openparport},
    {"rawio", After::nothing, BusForm::Kind::rawio, {}, {}, openrawio},
    {"serial", After::path, BusForm::Kind::serial, needsdevice, needsdevice, openserial},
    {"zebd", After::optionalpath, BusForm::Kind::zebd, {}, needssocket, openzebd},
};

const Row* rowof(BusForm::Kind kind) {
  for (const Row& row : rows)
    if (row.kind == kind) return &row;
  return nullptr;
}

// Thin wrapper so the API reaches the bus file without the simulator's headers.
class SimulatedFile final : public BusFile {
 public:
  SimulatedFile(sim::FileBus& file, std::function<std::int64_t()> calendar) : file_(file) {
    environment_.calendarnow = std::move(calendar);
    environment_.random = [device = std::make_shared<std::random_device>()] {
      return (static_cast<std::uint64_t>((*device)()) << 32) | (*device)();
    };
  }
  const std::string& path() const override { return file_.path(); }
  buslink::Opened<std::string> text() override {
    try {
      return file_.document().dump(2);
    } catch (const sim::BusFileError& error) {
      return buslink::Opened<std::string>::refused(error.what());
    }
  }
  Replaced replace(const std::string& text, std::string& why) override {
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded()) {
      why = "the edited bus file is not JSON; nothing changed";
      return Replaced::notjson;
    }
    try {
      file_.replace(document);
    } catch (const sim::BusFileError& error) {
      // Either refused whole, or taken and not saved: the message says which.
      why = error.what();
      return Replaced::failed;
    }
    return Replaced::done;
  }
  Command zebsim(const std::vector<std::string>& args) override {
    Command done;
    done.shown = zebsim::logtext(args);
    std::ostringstream out, err;
    try {
      zebsim::HeldBus held{file_.document(), file_.path()};
      const nlohmann::json before = held.document;
      done.status = zebsim::runon(args, held, out, err, environment_);
      if (held.document != before) {
        done.changed = true;
        file_.replace(held.document);
      }
    } catch (const sim::BusFileError& error) {
      // Refused whole, or taken and not saved: the message says which.
      err << "zebsim: " << error.what() << "\n";
      done.status = 1;
    }
    done.out = out.str();
    done.err = err.str();
    return done;
  }
  Losses close() override {
    const sim::FileBus::Losses found = file_.close();
    return {found.unsavedwrites, found.lostwrites};
  }
  Saves saves() const override { return {file_.losses().unsavedwrites, file_.lastfailure(), file_.savesstopped()}; }

 private:
  sim::FileBus& file_;
  zebsim::Environment environment_;
};

}  // namespace

std::int64_t hostcalendar() { return static_cast<std::int64_t>(std::time(nullptr)); }

BusForm parsebusform(const char* value, const std::string& accepted) {
  return parsebusform(value == nullptr ? std::string_view("sim") : std::string_view(value), accepted);
}

BusForm parsebusform(std::string_view text, const std::string& accepted) {
  BusForm form;
  // Unset is the default bus; set but empty is more likely a slip than a choice.
  if (text.empty()) {
    form.error = "ZEB_BUS is empty; use " + accepted + " (unset, it is sim)";
    return form;
  }
  // Cut at the NUL, the form would name another file than the one given.
  if (text.find('\0') != std::string_view::npos) {
    form.error = "ZEB_BUS holds a NUL character, which no bus form or file name can hold";
    return form;
  }
  for (const Row& row : rows) {
    if (text == row.name) {
      if (row.after == After::path) {
        form.error = "ZEB_BUS=" + std::string(text) + std::string(row.bare);
        return form;
      }
      form.kind = row.kind;
      return form;
    }
    if (row.after == After::nothing || !text.starts_with(row.name) || text.size() == row.name.size() ||
        text[row.name.size()] != ':')
      continue;
    if (text.size() == row.name.size() + 1) {
      form.error = "ZEB_BUS=" + std::string(text) + std::string(row.colon);
      return form;
    }
    form.kind = row.kind;
    form.path = text.substr(row.name.size() + 1);
    return form;
  }
  form.error = "ZEB_BUS='" + std::string(text) + "' is not a bus; use " + accepted;
  return form;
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

buslink::Opened<OpenedBus> open(const Request& request) {
  using Result = buslink::Opened<OpenedBus>;
  // Before anything is opened: a lock or bus file on a closed descriptor 1 would take
  // printed lines.
  if (!sim::openstandarddescriptors())
    return Result::refused("a standard descriptor (0, 1 or 2) is closed and /dev/null cannot be opened in its place");
  // What cannot take a trace is refused before the bus file's lock is taken: a FIFO without
  // a reader would hang with it.
  if (!request.trace.empty()) {
    if (const auto can = trace::TraceWriter::canopen(request.trace); !can) return Result::refused(can.reason());
  }
  const BusForm form = parsebusform(request.form, acceptedforms);
  const Row* row = rowof(form.kind);
  if (row == nullptr) return Result::refused(form.error);
  Opening opening = row->open(form.path, request);
  if (!opening) return Result::refused(opening.reason());
  Master& master = *opening;
  if (!request.trace.empty() && !master.untraceable.empty()) return Result::refused(master.untraceable);
  if (!request.trace.empty()) {
    auto writer = trace::TraceWriter::open(request.trace, master.kept, request.tell);
    if (!writer) return Result::refused(writer.reason());
    if (master.platform) {
      master.platform = std::make_unique<trace::Tracer>(std::move(master.platform), writer.take(), request.title,
                                                        master.summary);
    } else if (!master.ports.empty()) {
      master.ports[0] = std::make_unique<trace::PortTracer>(std::move(master.ports[0]), writer.take(), request.title,
                                                            master.where, master.summary);
    }
  }
  OpenedBus opened;
  if (master.file != nullptr)
    opened.file = std::make_unique<SimulatedFile>(*master.file, request.calendar ? request.calendar : hostcalendar);
  opened.served = std::move(master.served);
  opened.platform = std::move(master.platform);
  opened.link = opened.platform ? std::make_unique<buslink::Link>(*opened.platform)
                                : std::make_unique<buslink::Link>(std::move(master.ports));
  return Result(std::move(opened));
}

}  // namespace table
