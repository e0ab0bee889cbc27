// SPDX-License-Identifier: MIT
#include "backends/openbus.h"

#include <algorithm>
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
#include "vocabulary/text.h"

namespace backends {

namespace {
// Turns a bus form into an open platform and keeps the one the process runs on. openbusorexit
// reads the environment, has openbus pick a backend from the parsed form, and stores the result in
// kept, behind a tracer when a trace is asked for. Beside it, keptfile points at the file bus
// inside that platform, if there is one. holdbusmessages and closebus work through keptfile, so
// closebus must collect the losses before it destroys kept.
constexpr const char* acceptedforms = "sim, sim:PATH, simhost, simhost:PATH, parport or rawio";

// Both simulated forms start from the same file bus; hosttimed decides whether it is wrapped in a
// SimHost. A BusFileError from opening leaves the platform null with the reason in error, which is
// how openbusorexit recognises a failure.
OpenedBus opensim(const std::string& path, bool hosttimed, const sim::DeviceContext& context,
                  std::chrono::milliseconds wait, bool realtime) {
  OpenedBus opened;
  try {
    std::unique_ptr<sim::FileBus> bus =
        sim::FileBus::open(path.empty() ? sim::defaultbuspath() : path, context, wait);
    // Paths and the raw file pointer are taken here because bus is moved away below, into the
    // SimHost or into platform.
    opened.kept = {{bus->path(), "the bus file"}, {sim::lockpath(bus->path()), "the bus file's lock"}};
    opened.file = bus.get();
    if (hosttimed) {
      SimHost::Setup setup;
      setup.realtime = realtime;
      auto host = std::make_unique<SimHost>(std::move(bus), setup);
      // Moving the unique_ptr leaves the object at its address, so the captured pointer stays good
      // for as long as the platform lives; summary must not be called after that.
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
// Borrowed: the object belongs to kept, perhaps several wrappers deep, so this is cleared before
// kept is reset.
sim::FileBus* keptfile = nullptr;

std::string writes(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " device write was" : " device writes were");
}
}  // namespace

std::int64_t hostcalendar() { return static_cast<std::int64_t>(std::time(nullptr)); }

OpenedBus openbus(const char* value, const sim::DeviceContext& context, std::chrono::milliseconds wait,
                  bool realtime) {
  return openbus(value == nullptr ? std::string_view("sim") : std::string_view(value), context, wait, realtime);
}

// Reads seconds with up to three decimals without floating point: "0.5" gives whole 0 and
// thousandths 5, padded to 500, so 500 ms. Refused are ".5", "5." and "2.1234", whose fourth
// decimal is left unread.
std::optional<std::chrono::milliseconds> parsewait(std::string_view text, std::string& error) {
  const std::string shown = "'" + vocabulary::printable(text, 40) + "'";
  std::int64_t whole = 0, thousandths = 0;
  std::size_t at = 0;
  // Clamping at one past the limit keeps a long run of digits from overflowing, yet the value
  // still fails the range check below.
  while (at < text.size() && text[at] >= '0' && text[at] <= '9')
    whole = std::min<std::int64_t>(whole * 10 + (text[at++] - '0'), longestwait + 1);
  const std::size_t digits = at;
  if (at < text.size() && text[at] == '.' && digits > 0) {
    int places = 0;
    for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9' && places < 3; ++places)
      thousandths = thousandths * 10 + (text[at++] - '0');
    // A point without decimals: npos can't equal the text's size, so the check below refuses it.
    if (places == 0) at = std::string_view::npos;
    for (; places < 3; ++places) thousandths *= 10;
  }
  if (digits == 0 || at != text.size()) {
    error = "the wait " + shown + " is not a number of seconds (such as 5 or 0.5)";
    return std::nullopt;
  }
  // The limit itself is accepted, but not with a fraction on top.
  if (whole > longestwait || (whole == longestwait && thousandths > 0)) {
    error = "the wait " + shown + " is longer than " + std::to_string(longestwait) + " seconds, the longest";
    return std::nullopt;
  }
  return std::chrono::milliseconds(whole * 1000 + thousandths);
}

OpenedBus openbus(std::string_view value, const sim::DeviceContext& context, std::chrono::milliseconds wait,
                  bool realtime) {
  const sim::BusForm form = sim::parsebusform(value, acceptedforms);
  switch (form.kind) {
    case sim::BusForm::Kind::sim:
      return opensim(form.path, false, context, wait, realtime);
    case sim::BusForm::Kind::simhost:
      return opensim(form.path, true, context, wait, realtime);
    case sim::BusForm::Kind::parport: {
      platform::ParportSetup setup;
      setup.realtime = realtime;
      return {platform::Parport::openparport(setup), "", {}, {}};
    }
    case sim::BusForm::Kind::rawio: {
      OpenedBus opened;
      opened.platform = platform::Rawio::openrawio(opened.error, realtime);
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
  // Doesn't return, so the code after a refusal may rely on its condition, as the dereference of
  // asked does.
  const auto refuse = [program](const std::string& why) {
    std::fprintf(stderr, "%s: %s\n", program, why.c_str());
    std::exit(2);
  };
  std::chrono::milliseconds wait{};
  // Without ZEB_WAIT the wait stays zero.
  if (const char* value = std::getenv("ZEB_WAIT"); value != nullptr) {
    std::string error;
    const auto asked = parsewait(value, error);
    if (!asked) refuse("ZEB_WAIT: " + error);
    wait = *asked;
  }
  // What cannot take a trace is refused before the bus file's lock is taken.
  const char* trace = std::getenv("ZEB_TRACE");
  if (trace != nullptr && trace[0] != '\0') {
    if (const std::string refused = platform::TraceWriter::refusal(trace); !refused.empty()) refuse(refused);
  }
  OpenedBus opened = openbus(std::getenv("ZEB_BUS"), sim::DeviceContext{hostcalendar}, wait);
  if (!opened.platform) refuse(opened.error);
  // ZEB_TRACE=FILE: the chosen backend behind a tracer; kept in the static, so the file
  // gets its totals on exit() too.
  keptfile = opened.file;
  if (trace != nullptr && trace[0] != '\0') {
    std::string error;
    std::unique_ptr<platform::TraceWriter> writer = platform::TraceWriter::open(trace, opened.kept, error);
    if (!writer) {
      std::fprintf(stderr, "%s: %s\n", program, error.c_str());
      std::exit(2);
    }
    // The summary callback may point into the platform, so both go to the tracer together.
    kept = std::make_unique<platform::Tracer>(std::move(opened.platform), std::move(writer), program, opened.summary);
    return *kept;
  }
  kept = std::move(opened.platform);
  return *kept;
}

void holdbusmessages() {
  if (keptfile != nullptr) keptfile->holdcomplaints();
}

// Returns the status the program should exit with. A failing status passes through unchanged; a
// zero one becomes lostsavestatus if a save failed, even when the writes were saved later.
int closebus(const char* program, int status) {
  sim::FileBus::Losses losses;
  std::string path;
  if (keptfile != nullptr) {
    // Close and path both need the live bus, so they come before the reset below.
    losses = keptfile->close();
    path = sim::shownpath(keptfile->path());
  }
  keptfile = nullptr;
  kept.reset();
  if (losses.unsavedwrites == 0) return status;
  // Lost writes take precedence: if some were lost and others only late, just the lost ones are
  // reported.
  if (losses.lostwrites > 0)
    std::fprintf(stderr, "%s: %s not saved in %s\n", program, writes(losses.lostwrites).c_str(), path.c_str());
  else
    std::fprintf(stderr, "%s: %s saved late in %s, after a failed save\n", program,
                 writes(losses.unsavedwrites).c_str(), path.c_str());
  return status == 0 ? lostsavestatus : status;
}

}  // namespace backends
