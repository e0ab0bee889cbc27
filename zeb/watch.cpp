// SPDX-License-Identifier: MIT
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

#include "table/openbus.h"
#include "command.h"
#include "text.h"
#include "vocabulary/json.h"

namespace zeb {

namespace {

using namespace std::chrono;

// How long a wait for the next event lasts before zeb looks whether to go on.
constexpr milliseconds lookagain(100);

// Key of the set of present buttons: ordered by port, then by ROM in bus order. The same ROM on
// two ports is two entries, so its leaving one port does not remove the other.
struct Seen {
  int port;
  zebkit::Rom rom;
  bool operator<(const Seen& other) const {
    if (port != other.port) return port < other.port;
    return rom.busorderless(other.rom);
  }
};

class Printer {
 public:
  Printer(std::ostream& out, bool json) : out_(out), json_(json) {}

  // With a clock reading, the text line ends in that reading instead of the family name; the JSON
  // line keeps its fields and gains "clock".
  void event(sys_seconds time, const char* what, const Seen& button, std::optional<sys_seconds> clock = {}) {
    if (json_) {
      nlohmann::json line = vocabulary::eventjson(what, time, button.port, button.rom.bytes());
      if (clock) line["clock"] = vocabulary::timetext(*clock);
      out_ << line.dump() << '\n';
    } else {
      std::string label = what;
      // Seven is the length of "arrived", so "left" and "clock" are padded and the ROM column
      // lines up. A longer label would be cut.
      label.resize(7, ' ');
      out_ << localtext(time) << "  port " << button.port << "  " << label << "  " << button.rom.text() << "  "
           << (clock ? localtext(*clock) : button.rom.familyname()) << '\n';
    }
    // Each line as it happens, also into a pipe.
    out_.flush();
    // Tested after the flush, since a full disk or closed pipe may not show until the buffer is
    // written.
    if (!out_) throw OutputFailure("its output could not be written (a full disk, a closed output?); stopped");
  }

 private:
  std::ostream& out_;
  bool json_;
};

}  // namespace

// What the watcher heard of the server, told by the loop on standard error.
struct ServerNotices {
  // Guards both fields below: the server callback writes them and the watch loop reads and clears
  // them.
  std::mutex lock;
  std::vector<std::string> lines;
  // Empty while the server is available, else the moment of the first notice that it was away.
  std::optional<steady_clock::time_point> awaysince;
};

// Each pass tells the server notices, checks the give-up time, prints the waiting events and, with
// `clock`, reads the clocks. It ends when environment.watching says so, or by an exception;
// without that function only an exception ends it.
void watch(zebkit::Bus& bus, bool json, bool clock, std::optional<int> port, std::ostream& out,
           const Environment& environment, std::ostream* err, std::optional<milliseconds> giveup) {
  Printer printer(out, json);
  zebkit::WatchOptions options;
  options.port = port;
  options.clock = [&environment] { return system_clock::time_point(now(environment)); };
  // Declared before the watcher, so it is destroyed after it: the callback holds a reference to
  // it.
  ServerNotices notices;
  options.onserver = [&notices](bool available, const std::string& message) {
    const std::lock_guard guard(notices.lock);
    notices.lines.push_back(message);
    // A repeated notice of absence keeps the first time, so --give-up measures the whole absence
    // and not the time since the last attempt.
    if (available) notices.awaysince.reset();
    else if (!notices.awaysince) notices.awaysince = steady_clock::now();
  };
  zebkit::Watcher watcher(bus, options);
  std::set<Seen> present;
  std::optional<sys_seconds> lastclock;
  while (!environment.watching || environment.watching()) {
    {
      // Held for this block alone. The wait below runs without it, so the callback can take the
      // lock meanwhile.
      const std::lock_guard guard(notices.lock);
      if (err != nullptr)
        for (const std::string& line : notices.lines) *err << "zeb watch: " << line << std::endl;
      // Cleared even without an err stream, else the lines would pile up for as long as the watch
      // runs.
      notices.lines.clear();
      // The notices are printed before this throws, so the reason stands above the final message.
      // steady_clock keeps a change of the system time from shortening or stretching the wait.
      if (giveup && notices.awaysince && steady_clock::now() - *notices.awaysince >= *giveup)
        throw std::runtime_error("the bus server stayed away as long as --give-up allows; stopped");
    }
    // Goes on until no event is left, so `present` is up to date before the clocks are read.
    for (auto event = watcher.wait(lookagain); event; event = watcher.next()) {
      const Seen button{event->port, event->rom};
      const auto time = floor<seconds>(event->time);
      if (event->kind == zebkit::Event::Kind::arrived) {
        present.insert(button);
        printer.event(time, "arrived", button);
      } else {
        present.erase(button);
        printer.event(time, "left", button);
      }
    }
    const sys_seconds time = now(environment);
    // Passes can come several times within one second; the comparison lets one of them read the
    // clocks. lastclock starts empty and equals no time, so the first pass reads at once.
    if (!clock || lastclock == time) continue;
    lastclock = time;
    for (const Seen& button : present) {
      if (!zebkit::isclockfamily(button.rom.family())) continue;
      // The try is inside the loop, so one button that fails does not keep the others from being
      // read. It stays in `present` until its "left" event.
      try {
        zebkit::Session session = bus.session(button.port);
        // Only looking: a read of the whole register page would clear the alarm flags.
        const sys_seconds reading = zebkit::ClockButton(session, button.rom).readclock();
        printer.event(time, "clock", button, reading);
      } catch (const zebkit::Error&) {
        // Gone since the survey: the watcher tells.
      }
    }
  }
}

void watchcommand(Context& context) {
  wantwords(context, 0, 0);
  try {
    std::optional<milliseconds> giveup;
    if (const std::string* seconds = context.value("--give-up")) {
      std::string error;
      giveup = table::parsewait(*seconds, error);
      if (!giveup) throw UsageError("--give-up: " + error);
    }
    watch(*context.bus, context.flag("--json"), context.flag("--clock"), context.port, context.out,
          context.environment, context.err, giveup);
  } catch (const OutputFailure&) {
    // Its reader went away ('zeb watch | head -1'): the end of a watch, not a failure.
    if (context.environment.readergone && context.environment.readergone()) {
      // Tells run to skip the flush and the output check, so the command ends with donestatus.
      context.readerwent = true;
      return;
    }
    // The reader is still there, so run reports this as an output failure with outputstatus.
    throw;
  }
}

}  // namespace zeb
