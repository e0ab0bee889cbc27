// SPDX-License-Identifier: MIT
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "command.h"
#include "text.h"

namespace zeb {

namespace {

using namespace std::chrono;

// Between two surveys; a door reader wants to hear of a button at once.
constexpr milliseconds passinterval(100);

// A search pass that a leaving button breaks ends the survey early, and the buttons after
// it look gone for one pass: a button has left once two surveys in a row missed it.
constexpr int missesforleft = 2;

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

  void event(sys_seconds time, const char* what, const Seen& button, std::optional<sys_seconds> clock = {}) {
    if (json_) {
      nlohmann::json line = {{"time", time.time_since_epoch().count()}, {"event", what}, {"port", button.port},
                             {"rom", button.rom.text()}};
      const std::string name = button.rom.familyname();
      line["model"] = name.starts_with("family ") ? nlohmann::json(nullptr) : nlohmann::json(name);
      if (clock) line["clock"] = clock->time_since_epoch().count();
      out_ << line.dump() << '\n';
    } else {
      std::string label = what;
      label.resize(7, ' ');
      out_ << localtext(time) << "  port " << button.port << "  " << label << "  " << button.rom.text() << "  "
           << (clock ? localtext(*clock) : button.rom.familyname()) << '\n';
    }
    // Each line as it happens, also into a pipe.
    out_.flush();
    if (!out_) throw OutputFailure("its output could not be written (a full disk, a closed output?); stopped");
  }

 private:
  std::ostream& out_;
  bool json_;
};

sys_seconds timeof(const Environment& environment) {
  return environment.now ? environment.now() : floor<seconds>(system_clock::now());
}

}  // namespace

void watch(zebkit::Bus& bus, bool json, bool clock, std::ostream& out, const Environment& environment) {
  Printer printer(out, json);
  std::map<Seen, int> present;  // with the surveys in a row that missed it
  std::optional<sys_seconds> lastclock;
  while (!environment.watching || environment.watching()) {
    std::set<Seen> found;
    for (const zebkit::Found& button : bus.survey()) found.insert({button.port, button.rom});
    const sys_seconds time = timeof(environment);
    for (auto it = present.begin(); it != present.end();) {
      if (found.count(it->first)) {
        it->second = 0;
      } else if (++it->second >= missesforleft) {
        printer.event(time, "left", it->first);
        it = present.erase(it);
        continue;
      }
      ++it;
    }
    for (const Seen& button : found) {
      if (present.count(button)) continue;
      present[button] = 0;
      printer.event(time, "arrived", button);
    }
    if (clock && lastclock != time) {
      lastclock = time;
      for (const auto& [button, misses] : present) {
        if (misses != 0 || !zebkit::isclockfamily(button.rom.family())) continue;
        try {
          zebkit::Session session = bus.session(button.port);
          const sys_seconds reading = zebkit::ClockButton(session, button.rom).registers().clock();
          printer.event(time, "clock", button, reading);
        } catch (const zebkit::Error&) {
          // Gone since the survey: the next one tells.
        }
      }
    }
    if (environment.pause) environment.pause(passinterval);
  }
}

void watchcommand(Context& context) {
  wantwords(context, 0, 0);
  try {
    watch(*context.bus, context.flag("--json"), context.flag("--clock"), context.out, context.environment);
  } catch (const OutputFailure&) {
    // Its reader went away ('zeb watch | head -1'): the end of a watch, not a failure.
    if (context.environment.readergone && context.environment.readergone()) {
      context.readerwent = true;
      return;
    }
    throw;
  }
}

}  // namespace zeb
