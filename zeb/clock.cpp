// SPDX-License-Identifier: MIT
// zeb clock: a KT6208's register page, shown and set.
#include <cstdio>
#include <optional>

#include "command.h"
#include "text.h"

namespace zeb {

using namespace std::chrono;
using zebkit::Error;
using zebkit::ErrorKind;

namespace {

// Only these exact lower-case words pass.
bool onoff(const std::string& word) {
  if (word == "on") return true;
  if (word == "off") return false;
  throw UsageError(shown(word) + ": on or off expected");
}

// Adds the button's ROM and port to the library's JSON of the page, so that the output tells which
// button it describes.
nlohmann::json clockjson(const zebkit::Found& button, const zebkit::RegisterPage& page) {
  nlohmann::json json = zebkit::registersjson(page);
  json["rom"] = button.rom.text();
  json["port"] = button.port;
  return json;
}

void showclock(std::ostream& out, const zebkit::Found& button, const zebkit::RegisterPage& page) {
  // Pairs an alarm's enable bit with its flag, as text to end that alarm's line.
  auto state = [&page](zebkit::Bit enable, zebkit::Bit flag) {
    return std::string("  ") + std::string(zebkit::bitname(enable)) + (page.bit(enable) ? " on " : " off") + "  " +
           std::string(zebkit::bitname(flag)) + (page.bit(flag) ? " on" : " off");
  };
  char line[160];
  out << button.rom.text() << "  " << button.rom.familyname() << " on " << portname(button.port) << '\n';
  std::snprintf(line, sizeof line, "clock         %s  %10lld\n", localtext(page.clock()).c_str(),
                static_cast<long long>(page.clock().time_since_epoch().count()));
  out << line;
  std::snprintf(line, sizeof line, "clock alarm   %s  %10lld%s\n", localtext(page.clockalarm()).c_str(),
                static_cast<long long>(page.clockalarm().time_since_epoch().count()),
                state(zebkit::Bit::rte, zebkit::Bit::rtf).c_str());
  out << line;
  std::snprintf(line, sizeof line, "timer         %10lld s\n", static_cast<long long>(page.timer().count()));
  out << line;
  std::snprintf(line, sizeof line, "timer alarm   %10lld s%s\n", static_cast<long long>(page.timeralarm().count()),
                state(zebkit::Bit::ete, zebkit::Bit::etf).c_str());
  out << line;
  std::snprintf(line, sizeof line, "cycles        %10u\n", page.cycles());
  out << line;
  std::snprintf(line, sizeof line, "cycles alarm  %10u%s\n", page.cyclesalarm(),
                state(zebkit::Bit::cce, zebkit::Bit::ccf).c_str());
  out << line;
  // Status is byte 0 (200h) and control byte 1 (201h). `allbits` is indexed in the same order,
  // eight to a byte, so i = 3 of the control byte is entry 11.
  for (int byte = 0; byte < 2; ++byte) {
    std::snprintf(line, sizeof line, "%s 20%dh = %2.2Xh ", byte == 0 ? "status " : "control", byte, page.bytes()[byte]);
    out << line;
    for (int i = 0; i < 8; ++i) {
      const zebkit::Bit bit = zebkit::allbits[byte * 8 + i];
      std::string name(zebkit::bitname(bit));
      out << ' ' << name << (page.bit(bit) ? " on " : " off");
    }
    out << '\n';
  }
}

}  // namespace

// One word shows the page, "set" writes the clock alone, and the other commands read the page,
// change a copy in memory and write it back. Their arguments are checked before the write, so a
// usage error found there leaves the button as it was.
void clock(Context& context) {
  wantwords(context, 1, 64);
  // A time the button cannot hold is refused before the bus is touched.
  std::optional<sys_seconds> setting;
  if (context.words.size() > 1 && context.words[1] == "set") {
    if (context.words.size() != 3) throw UsageError("set takes one TIME");
    setting = parsetime(context.words[2], now(context.environment));
    // This page is a scratch one, made for setclock's range check and then dropped.
    zebkit::RegisterPage().setclock(*setting);
  }
  Located located = locate(context, context.words[0]);
  const zebkit::Found button = located.button;
  zebkit::Session& session = located.session;
  zebkit::ClockButton clockbutton(session, button.rom);
  if (context.words.size() == 1) {
    const zebkit::RegisterPage page = clockbutton.registers();
    if (context.flag("--json")) context.out << clockjson(button, page).dump() << '\n';
    else showclock(context.out, button, page);
    return;
  }
  const std::string& what = context.words[1];
  const std::vector<std::string> args(context.words.begin() + 2, context.words.end());
  // Setting the clock needs no page read first; `setting` holds a value only for "set", parsed
  // above.
  if (setting) {
    const sys_seconds time = *setting;
    clockbutton.setclock(time);
    context.out << "clock of " << button.rom.text() << " set to " << localtext(time) << '\n';
    return;
  }
  // `before` stays as read, to tell later which bits this command turned on. Starting `page` from
  // it lets registers that the command does not name keep the values just read.
  const zebkit::RegisterPage before = clockbutton.registers();
  zebkit::RegisterPage page = before;
  if (what == "alarm") {
    if (args.empty() || args.size() > 3) throw UsageError("alarm takes clock, timer or cycles, a VALUE and on or off");
    std::optional<std::string> value;
    std::optional<bool> enable;
    // The value and the switch may come in either order: "alarm timer 60 on" and "alarm timer on
    // 60" mean the same. A second value is refused, while of two switches the last one counts.
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "on" || args[i] == "off") enable = args[i] == "on";
      else if (!value) value = args[i];
      else throw UsageError("unexpected argument " + shown(args[i]));
    }
    // Set in each branch that does not throw, so it has a value when used below.
    zebkit::Bit enablebit;
    if (args[0] == "clock") {
      if (value) page.setclockalarm(parsetime(*value, now(context.environment)));
      enablebit = zebkit::Bit::rte;
    } else if (args[0] == "timer") {
      // 0xFFFFFFFF is the most that a 32-bit register holds.
      if (value) page.settimeralarm(seconds(parsecount(*value, 0xFFFFFFFF, "timer alarm")));
      enablebit = zebkit::Bit::ete;
    } else if (args[0] == "cycles") {
      if (value) page.setcyclesalarm(static_cast<std::uint32_t>(parsecount(*value, 0xFFFFFFFF, "cycles alarm")));
      enablebit = zebkit::Bit::cce;
    } else {
      throw UsageError("alarm " + shown(args[0]) + ": clock, timer or cycles");
    }
    if (!value && !enable) throw UsageError("alarm " + args[0] + ": give a VALUE, on or off");
    // With a value alone the enable bit stays as it was read; with a switch alone the alarm's
    // value does.
    if (enable) page.setbit(enablebit, *enable);
  } else if (what == "bit") {
    if (args.empty() || args.size() % 2 != 0) throw UsageError("bit takes NAME on|off pairs");
    // Pairs are applied in order to the copy in memory, so a bad name in the third pair means that
    // the first two are not written either.
    for (std::size_t i = 0; i < args.size(); i += 2) {
      const auto bit = zebkit::findbit(args[i]);
      if (!bit)
        throw UsageError("bit " + shown(args[i]) + ": XXX7 XXX6 CCE ETE RTE CCF ETF RTF DSL STP MAN OSC RO WPC WPE WPR");
      try {
        page.setbit(*bit, onoff(args[i + 1]));
      } catch (const Error& error) {
        // A bit that setbit refuses is the user's mistake here, so it is reported as a usage error
        // in the library's words.
        throw UsageError(error.what());
      }
    }
  } else if (what == "timer") {
    if (args.size() != 1) throw UsageError("timer takes one SECONDS");
    page.settimer(seconds(parsecount(args[0], 0xFFFFFFFF, "timer")));
  } else if (what == "cycles") {
    if (args.size() != 1) throw UsageError("cycles takes one COUNT");
    page.setcycles(static_cast<std::uint32_t>(parsecount(args[0], 0xFFFFFFFF, "cycles")));
  } else {
    throw UsageError(shown(what) + ": set, alarm, bit, timer or cycles");
  }
  // Only the option passes the confirmation; without it the library decides whether the page needs
  // one.
  if (context.flag("--permanent")) {
    clockbutton.writeregisters(page, zebkit::confirmpermanent);
  } else {
    try {
      clockbutton.writeregisters(page);
    } catch (const Error& error) {
      // Other kinds of error are not about the arguments and pass unchanged.
      if (error.kind() != ErrorKind::badargument) throw;
      // The API's message names its own confirmation; here it is an option.
      std::string adding;
      for (const zebkit::Bit bit : {zebkit::Bit::wpc, zebkit::Bit::wpe, zebkit::Bit::wpr})
        if (page.bit(bit) && !before.bit(bit)) adding += (adding.empty() ? "" : ", ") + std::string(zebkit::bitname(bit));
      throw UsageError("setting " + adding + " on button " + button.rom.text() +
                       " protects it for good: add --permanent");
    }
  }
  // Reached only when writeregisters has returned without throwing.
  context.out << "register page of " << button.rom.text() << " written and read back\n";
}

}  // namespace zeb
