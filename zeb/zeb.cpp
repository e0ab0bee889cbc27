// SPDX-License-Identifier: MIT
#include "zeb.h"

#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "text.h"

#ifndef ZEBKIT_VERSION
#define ZEBKIT_VERSION "unknown"
#endif

namespace zeb {

namespace {

using namespace std::chrono;
using zebkit::Error;
using zebkit::ErrorKind;

// A device write whose save of the bus file failed, as the programs end then.
constexpr int lostsavestatus = 3;

const char* const generalhelp = R"(usage: zeb [--bus BUS] COMMAND [ARGS]

Reads and writes buttons on the ZEB bus: on the simulated bus, or on a KT8030
adapter on a parallel port. BUS is sim, sim:PATH, parport or rawio, as ZEB_BUS
takes it; without --bus, ZEB_BUS names it, else the simulated bus.

commands:
  list [--json]                         ports, adapters and buttons in search order
  read ROM PAGE [--json]                a memory page
  write ROM PAGE (TEXT | --hex HEX)     a memory page, verified by reading back
  clock ROM [--json]                    a KT6208's register page decoded
  clock ROM set|alarm|bit|timer|cycles  set its clock, alarms, bits, counters
  subkey ROM N read [--json]            a KT5102's subkey, under its password
  subkey ROM N write --id ID (DATA | --hex HEX)
  watch [--json] [--clock]              buttons as they arrive and leave

ROM is 7 or 8 bytes of hex, spaces optional, or a prefix of only one button's ROM.
Passwords are read from the terminal without echo, or from the first line of
standard input; never from the command line.
ZEB_TRACE=FILE writes a decoded trace of the bus traffic to FILE.
Exit status: 0 done, 1 a button failed or was not found, 2 a usage error or a bus
that cannot be opened, 3 a write whose save of the bus file failed.
'zeb COMMAND --help' tells more.
)";

struct Command {
  const char* name;
  const char* usage;
  const char* help;
  std::set<std::string> flags;
  std::set<std::string> values;  // options that take a value
};

const Command commands[] = {
    {"list", "usage: zeb list [--json]\n",
     R"(
One line per port with its adapter state, then one per button in search order (the
order in which the bus search finds them): ROM, model, and whether the check byte
is the bus CRC of bytes 0-6.
  --json    one JSON document: {"ports": [{"port", "address", "adapter",
            "buttons": [{"rom", "family", "model", "serial", "check", "check_valid"}]}]}
)",
     {"--json"},
     {}},
    {"read", "usage: zeb read ROM PAGE [--json]\n",
     R"(
A page of 32 bytes in hex and ASCII, at its address: KT6208 and KT6241 pages 0-15
(16 is the register page), 64-kbit memory pages 0-255 (read at overdrive speed
where the bus allows it).
  --json    {"rom", "port", "page", "address", "data"}, data as 64 hex digits
)",
     {"--json"},
     {}},
    {"write", "usage: zeb write ROM PAGE (TEXT | --hex HEX)\n",
     R"(
Writes a page through the button's scratchpad: the scratchpad is read back before
the copy and the page after it; exit status 1 when either differs from what was
sent. TEXT or HEX (spaces optional) give up to 32 bytes; the rest of the page is
00h. KT6208 pages 0-15, 64-kbit memory pages 0-255.
)",
     {},
     {"--hex"}},
    {"clock",
     "usage: zeb clock ROM [--json]\n"
     "       zeb clock ROM set TIME\n"
     "       zeb clock ROM alarm clock|timer|cycles [VALUE] [on|off]\n"
     "       zeb clock ROM bit NAME on|off [NAME on|off]... [--permanent]\n"
     "       zeb clock ROM timer SECONDS\n"
     "       zeb clock ROM cycles COUNT\n",
     R"(
The register page of a KT6208 or KT6241: the real-time clock, the elapsed timer,
the cycle counter, their alarms, and the sixteen status and control bits. Every
change is written back with three authorised copies and read back.
  set TIME   sets the clock and starts the oscillator. TIME is now, now+N, now-N,
             seconds since 1970, or YYYY-MM-DDTHH:MM:SS in local time (with Z: UTC)
  alarm      the alarm of the clock (a TIME), the timer (seconds) or the cycle
             counter (a count); on/off its enable bit (RTE, ETE, CCE)
  bit        XXX7 XXX6 CCE ETE RTE (200h), DSL STP MAN OSC RO WPC WPE WPR (201h);
             the alarm flags CCF ETF RTF are the button's own. Setting WPC, WPE or
             WPR protects for good and needs --permanent
  --json     {"rom", "port", "clock", "clock_alarm", "timer", "timer_alarm",
             "cycles", "cycles_alarm", "bits": {"XXX7": false, ...}, "registers"};
             times in seconds since 1970, registers as 64 hex digits
)",
     {"--json", "--permanent"},
     {}},
    {"subkey",
     "usage: zeb subkey ROM N read [--json]\n"
     "       zeb subkey ROM N write --id ID (DATA | --hex HEX)\n",
     R"(
Subkey N (0 to 2) of a KT5102 or KT5137, under its password. The password is read
from the terminal without echo (twice for write), or from the first line of
standard input when it is not a terminal: up to 8 bytes, the rest 00h.
  read    the ID field and the 48 bytes of secure data. A wrong password cannot be
          detected: the button answers it with random bytes
  write   a new ID (up to 8 bytes) and password, then the secure data (up to 48
          bytes of DATA, or HEX), read back with the new password
  --json  {"rom", "port", "subkey", "id", "data"}, as hex digits
)",
     {"--json"},
     {"--id", "--hex"}},
    {"watch", "usage: zeb watch [--json] [--clock]\n",
     R"(
Surveys the bus again and again and prints one line each time a button arrives
or leaves: the time, the port, arrived or left, the ROM and the model; the
buttons there at the start arrive first. Runs until interrupted (Ctrl-C).
  --clock   also each clock button's time, once a second
  --json    one JSON document a line: {"time", "event", "port", "rom", "model"},
            and "clock" for a clock line; times in seconds since 1970
)",
     {"--json", "--clock"},
     {}},
};

const Command* findcommand(const std::string& name) {
  for (const auto& command : commands)
    if (name == command.name) return &command;
  return nullptr;
}

// A usage error of one command: its usage goes with the message.
struct CommandUsage {
  const Command* command;
  std::string message;
};

struct Context {
  const Command& command;
  std::vector<std::string> words;  // after the command name
  std::set<std::string> flags;
  std::map<std::string, std::string> values;
  std::ostream& out;
  const Environment& environment;
  zebkit::Bus* bus = nullptr;

  bool flag(const char* name) const { return flags.count(name) != 0; }
  const std::string* value(const char* name) const {
    const auto found = values.find(name);
    return found == values.end() ? nullptr : &found->second;
  }
};

void wantwords(const Context& context, std::size_t least, std::size_t most) {
  if (context.words.size() < least) throw UsageError("too few arguments");
  if (context.words.size() > most)
    throw UsageError("unexpected argument '" + context.words[most] + "' (a ROM with spaces goes in quotes)");
}

sys_seconds now(const Environment& environment) {
  return environment.now ? environment.now() : floor<seconds>(system_clock::now());
}

// The button a ROM text names, by a survey of the whole bus.
zebkit::Found findbutton(zebkit::Bus& bus, const std::string& text) {
  const std::vector<zebkit::Found> found = bus.survey();
  std::vector<zebkit::Rom> roms;
  for (const auto& button : found) roms.push_back(button.rom);
  zebkit::Rom rom;
  try {
    rom = zebkit::Rom::find(text, roms);
  } catch (const Error& error) {
    if (error.kind() == ErrorKind::badargument) throw UsageError(error.what());
    throw;
  }
  for (const auto& button : found)
    if (button.rom == rom) return button;
  throw Error(ErrorKind::notfound, "no button " + text);
}

nlohmann::json buttonjson(const zebkit::Rom& rom) {
  const std::uint8_t family = rom.family();
  const std::string name = rom.familyname();
  return {{"rom", rom.text()},
          {"family", hextext(std::span(&family, 1))},
          {"model", name.starts_with("family ") ? nlohmann::json(nullptr) : nlohmann::json(name)},
          {"serial", rom.text().substr(3, 17)},
          {"check", rom.text().substr(21)},
          {"check_valid", rom.checkvalid()}};
}

std::string portname(int port) { return "port " + std::to_string(port) + " (" + zebkit::portaddress(port) + ")"; }

void list(Context& context) {
  wantwords(context, 0, 0);
  nlohmann::json ports = nlohmann::json::array();
  for (int port = zebkit::firstport; port <= zebkit::lastport; ++port) {
    zebkit::Session session = context.bus->session(port);
    const std::vector<zebkit::Rom> roms = session.survey();
    if (context.flag("--json")) {
      nlohmann::json buttons = nlohmann::json::array();
      for (const auto& rom : roms) buttons.push_back(buttonjson(rom));
      ports.push_back({{"port", port},
                       {"address", zebkit::portaddress(port)},
                       {"adapter", session.adapter()},
                       {"buttons", buttons}});
      continue;
    }
    context.out << portname(port) << ": ";
    if (!session.adapter()) {
      context.out << "no adapter\n";
      continue;
    }
    context.out << "adapter, ";
    if (roms.empty()) context.out << "no buttons\n";
    else context.out << roms.size() << (roms.size() == 1 ? " button\n" : " buttons\n");
    for (const auto& rom : roms) {
      std::string name = rom.familyname();
      name.resize(std::max<std::size_t>(name.size(), 14), ' ');
      context.out << "  " << rom.text() << "  " << name << "  check " << (rom.checkvalid() ? "valid" : "invalid")
                  << '\n';
    }
  }
  if (context.flag("--json")) context.out << nlohmann::json{{"ports", ports}}.dump() << '\n';
}

int pagenumber(const std::string& text) { return static_cast<int>(parsecount(text, 255, "page")); }

// read and write take the families with pages: the others are refused before any command.
void wantpages(const zebkit::Found& button) {
  const std::uint8_t family = button.rom.family();
  if (!zebkit::isclockfamily(family) && family != zebkit::familymemory64k)
    throw Error(ErrorKind::wrongfamily, "button " + button.rom.text() + " is a " + button.rom.familyname() +
                                            ": pages are on a KT6208, KT6241 or 64-kbit memory");
}

void read(Context& context) {
  wantwords(context, 2, 2);
  const zebkit::Found button = findbutton(*context.bus, context.words[0]);
  const int page = pagenumber(context.words[1]);
  wantpages(button);
  zebkit::Session session = context.bus->session(button.port);
  zebkit::Page data;
  if (button.rom.family() == zebkit::familymemory64k) data = zebkit::MemoryButton(session, button.rom).readpage(page);
  else data = zebkit::ClockButton(session, button.rom).readpage(page);
  const auto address = static_cast<std::uint32_t>(page * 32);
  if (context.flag("--json")) {
    context.out << nlohmann::json{{"rom", button.rom.text()}, {"port", button.port}, {"page", page},
                                  {"address", address}, {"data", hextext(data)}}
                       .dump()
                << '\n';
    return;
  }
  hexdump(context.out, data, address);
}

void write(Context& context) {
  const std::string* hex = context.value("--hex");
  wantwords(context, hex ? 2 : 3, hex ? 2 : 3);
  const zebkit::Found button = findbutton(*context.bus, context.words[0]);
  const int page = pagenumber(context.words[1]);
  const std::vector<std::uint8_t> bytes = hex ? fieldbytes(*hex, true, 32, "HEX") : fieldbytes(context.words[2], false, 32, "TEXT");
  zebkit::Page data{};
  std::copy(bytes.begin(), bytes.end(), data.begin());
  wantpages(button);
  zebkit::Session session = context.bus->session(button.port);
  if (button.rom.family() == zebkit::familymemory64k) zebkit::MemoryButton(session, button.rom).writepage(page, data);
  else zebkit::ClockButton(session, button.rom).writepage(page, data);
  context.out << "page " << page << " of " << button.rom.text() << " written and read back\n";
}

bool onoff(const std::string& word) {
  if (word == "on") return true;
  if (word == "off") return false;
  throw UsageError("'" + word + "': on or off expected");
}

nlohmann::json clockjson(const zebkit::Found& button, const zebkit::RegisterPage& page) {
  nlohmann::json bits = nlohmann::json::object();
  for (const zebkit::Bit bit : zebkit::allbits) bits[std::string(zebkit::bitname(bit))] = page.bit(bit);
  return {{"rom", button.rom.text()},
          {"port", button.port},
          {"clock", page.clock().time_since_epoch().count()},
          {"clock_alarm", page.clockalarm().time_since_epoch().count()},
          {"timer", page.timer().count()},
          {"timer_alarm", page.timeralarm().count()},
          {"cycles", page.cycles()},
          {"cycles_alarm", page.cyclesalarm()},
          {"bits", bits},
          {"registers", hextext(page.bytes())}};
}

void showclock(std::ostream& out, const zebkit::Found& button, const zebkit::RegisterPage& page) {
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

void clock(Context& context) {
  wantwords(context, 1, 64);
  const zebkit::Found button = findbutton(*context.bus, context.words[0]);
  zebkit::Session session = context.bus->session(button.port);
  zebkit::ClockButton clockbutton(session, button.rom);
  if (context.words.size() == 1) {
    const zebkit::RegisterPage page = clockbutton.registers();
    if (context.flag("--json")) context.out << clockjson(button, page).dump() << '\n';
    else showclock(context.out, button, page);
    return;
  }
  const std::string& what = context.words[1];
  const std::vector<std::string> args(context.words.begin() + 2, context.words.end());
  if (what == "set") {
    if (args.size() != 1) throw UsageError("set takes one TIME");
    const sys_seconds time = parsetime(args[0], now(context.environment));
    clockbutton.setclock(time);
    context.out << "clock of " << button.rom.text() << " set to " << localtext(time) << '\n';
    return;
  }
  zebkit::RegisterPage page = clockbutton.registers();
  if (what == "alarm") {
    if (args.empty() || args.size() > 3) throw UsageError("alarm takes clock, timer or cycles, a VALUE and on or off");
    std::optional<std::string> value;
    std::optional<bool> enable;
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "on" || args[i] == "off") enable = args[i] == "on";
      else if (!value) value = args[i];
      else throw UsageError("unexpected argument '" + args[i] + "'");
    }
    zebkit::Bit enablebit;
    if (args[0] == "clock") {
      if (value) page.setclockalarm(parsetime(*value, now(context.environment)));
      enablebit = zebkit::Bit::rte;
    } else if (args[0] == "timer") {
      if (value) page.settimeralarm(seconds(parsecount(*value, 0xFFFFFFFF, "timer alarm")));
      enablebit = zebkit::Bit::ete;
    } else if (args[0] == "cycles") {
      if (value) page.setcyclesalarm(static_cast<std::uint32_t>(parsecount(*value, 0xFFFFFFFF, "cycles alarm")));
      enablebit = zebkit::Bit::cce;
    } else {
      throw UsageError("alarm '" + args[0] + "': clock, timer or cycles");
    }
    if (!value && !enable) throw UsageError("alarm " + args[0] + ": give a VALUE, on or off");
    if (enable) page.setbit(enablebit, *enable);
  } else if (what == "bit") {
    if (args.empty() || args.size() % 2 != 0) throw UsageError("bit takes NAME on|off pairs");
    for (std::size_t i = 0; i < args.size(); i += 2) {
      const auto bit = zebkit::findbit(args[i]);
      if (!bit)
        throw UsageError("bit '" + args[i] + "': XXX7 XXX6 CCE ETE RTE CCF ETF RTF DSL STP MAN OSC RO WPC WPE WPR");
      try {
        page.setbit(*bit, onoff(args[i + 1]));
      } catch (const Error& error) {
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
    throw UsageError("'" + what + "': set, alarm, bit, timer or cycles");
  }
  if (context.flag("--permanent")) {
    clockbutton.writeregisters(page, zebkit::confirmpermanent);
  } else {
    try {
      clockbutton.writeregisters(page);
    } catch (const Error& error) {
      if (error.kind() != ErrorKind::badargument) throw;
      throw UsageError(std::string(error.what()) + ": add --permanent");
    }
  }
  context.out << "register page of " << button.rom.text() << " written and read back\n";
}

std::string readpassword(const Context& context, bool confirm) {
  const auto& ask = context.environment.password;
  const std::optional<std::string> password = ask ? ask("Password: ", confirm) : std::nullopt;
  if (!password) throw UsageError("no password given (from the terminal, or the first line of standard input)");
  if (password->size() > 8) throw UsageError("the password is " + std::to_string(password->size()) + " bytes; a subkey's holds 8");
  return *password;
}

void subkey(Context& context) {
  wantwords(context, 3, 4);
  const int number = static_cast<int>(parsecount(context.words[1], 2, "subkey"));
  const std::string& what = context.words[2];
  if (what != "read" && what != "write") throw UsageError("'" + what + "': read or write");
  const std::string* id = context.value("--id");
  const std::string* hex = context.value("--hex");
  std::vector<std::uint8_t> data;
  std::vector<std::uint8_t> idbytes;
  if (what == "write") {
    if (!id) throw UsageError("write needs --id ID");
    wantwords(context, hex ? 3 : 4, hex ? 3 : 4);
    idbytes = fieldbytes(*id, false, 8, "ID");
    data = hex ? fieldbytes(*hex, true, 48, "HEX") : fieldbytes(context.words[3], false, 48, "DATA");
  } else {
    if (id || hex) throw UsageError("--id and --hex are for write");
    wantwords(context, 3, 3);
  }
  const zebkit::Found button = findbutton(*context.bus, context.words[0]);
  // Asked once the button is known to hold subkeys: nobody types a password for nothing.
  if (!zebkit::issubkeyfamily(button.rom.family()))
    throw Error(ErrorKind::wrongfamily,
                "button " + button.rom.text() + " is a " + button.rom.familyname() + ", not a KT5102 or KT5137");
  const std::vector<std::uint8_t> password = fieldbytes(readpassword(context, what == "write"), false, 8, "password");
  zebkit::Session session = context.bus->session(button.port);
  zebkit::SubkeyButton vault(session, button.rom);
  if (what == "write") {
    vault.writesubkey(number, std::span<const std::uint8_t, 8>(idbytes.data(), 8),
                      std::span<const std::uint8_t, 8>(password.data(), 8),
                      std::span<const std::uint8_t, 48>(data.data(), 48));
    context.out << "subkey " << number << " of " << button.rom.text() << " written and read back\n";
    return;
  }
  const zebkit::Subkey read = vault.readsubkey(number, std::span<const std::uint8_t, 8>(password.data(), 8));
  if (context.flag("--json")) {
    context.out << nlohmann::json{{"rom", button.rom.text()}, {"port", button.port}, {"subkey", number},
                                  {"id", hextext(read.id)}, {"data", hextext(read.data)}}
                       .dump()
                << '\n';
    return;
  }
  context.out << "id" << '\n';
  hexdump(context.out, read.id, 0);
  context.out << "secure data (random bytes if the password is wrong)\n";
  hexdump(context.out, read.data, 16);
}

void watchcommand(Context& context) {
  wantwords(context, 0, 0);
  watch(*context.bus, context.flag("--json"), context.flag("--clock"), context.out, context.environment);
}

using Handler = void (*)(Context&);
const std::map<std::string, Handler> handlers = {{"list", list},     {"read", read},     {"write", write},
                                                 {"clock", clock},   {"subkey", subkey}, {"watch", watchcommand}};

int status(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::busunavailable:
    case ErrorKind::badargument:
      return 2;
    default:
      return 1;
  }
}

}  // namespace

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const Environment& environment) {
  std::size_t at = 0;
  std::optional<std::string> busform;
  const Command* command = nullptr;
  std::optional<zebkit::Bus> bus;
  // The last save of the bus file, whatever the command did: a write it lost changes the status.
  auto finish = [&](int status) {
    if (!bus) return status;
    const zebkit::SaveLosses losses = bus->close();
    bus.reset();
    if (losses.none()) return status;
    err << "zeb: " << losses.text() << '\n';
    return status == 0 ? lostsavestatus : status;
  };
  try {
    while (at < args.size() && args[at].starts_with("-")) {
      if (args[at] == "--help" || args[at] == "-h") {
        out << generalhelp;
        return 0;
      }
      if (args[at] == "--version") {
        out << "zeb " << ZEBKIT_VERSION << '\n';
        return 0;
      }
      if (args[at] == "--bus" && at + 1 < args.size()) {
        busform = args[at + 1];
        at += 2;
        continue;
      }
      if (args[at].starts_with("--bus=")) {
        busform = args[at].substr(6);
        ++at;
        continue;
      }
      throw UsageError("unknown option '" + args[at] + "'");
    }
    if (at == args.size()) throw UsageError("no command");
    command = findcommand(args[at]);
    if (command == nullptr) throw UsageError("unknown command '" + args[at] + "'");

    Context context{*command, {}, {}, {}, out, environment};
    bool options = true;
    for (std::size_t i = at + 1; i < args.size(); ++i) {
      const std::string& word = args[i];
      if (options && word == "--") {
        options = false;
      } else if (options && (word == "--help" || word == "-h")) {
        out << command->usage << command->help;
        return 0;
      } else if (options && word.starts_with("--")) {
        const std::size_t equals = word.find('=');
        const std::string name = word.substr(0, equals);
        if (command->values.count(name)) {
          if (equals != std::string::npos) context.values[name] = word.substr(equals + 1);
          else if (i + 1 < args.size()) context.values[name] = args[++i];
          else throw CommandUsage{command, name + " needs a value"};
        } else if (command->flags.count(word)) {
          context.flags.insert(word);
        } else {
          throw CommandUsage{command, "unknown option '" + word + "'"};
        }
      } else {
        context.words.push_back(word);
      }
    }

    // The simulated bus's lock is held from here to the end of the command.
    const std::string form = busform ? *busform : environment.zebbus.value_or("sim");
    zebkit::Calendar calendar;
    if (environment.now) calendar = environment.now;
    bus.emplace(zebkit::Bus::open(form, calendar, environment.trace.value_or("")));
    context.bus = &*bus;
    try {
      handlers.at(command->name)(context);
    } catch (const UsageError& error) {
      throw CommandUsage{command, error.what()};
    }
    return finish(0);
  } catch (const CommandUsage& usage) {
    err << "zeb " << usage.command->name << ": " << usage.message << '\n' << usage.command->usage;
    return finish(2);
  } catch (const UsageError& error) {
    err << "zeb: " << error.what() << '\n' << "usage: zeb [--bus BUS] COMMAND [ARGS]; 'zeb --help' tells more\n";
    return finish(2);
  } catch (const Error& error) {
    err << "zeb" << (command ? std::string(" ") + command->name : "") << ": " << error.what() << '\n';
    return finish(status(error.kind()));
  } catch (const std::exception& error) {
    err << "zeb: " << error.what() << '\n';
    return finish(1);
  }
}

}  // namespace zeb
