// SPDX-License-Identifier: MIT
#include "zebsim/zebsim.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "document.h"
#include "edit.h"
#include "sim/busdisk.h"
#include "sim/busfile.h"
#include "vocabulary/families.h"
#include "vocabulary/text.h"
#include "table/busform.h"
#include "view.h"

namespace zebsim {

namespace {

namespace fs = std::filesystem;

const char* const generalhelp = R"(usage: zebsim [--bus PATH] COMMAND [ARGS]

Shows and edits the bus file of the simulated ZEB bus: what is plugged into each
port and what every button holds. The file is PATH, else the one ZEB_BUS names
(sim, sim:PATH, simhost or simhost:PATH), else ${XDG_STATE_HOME:-$HOME/.local/state}/zebkit/bus.json.
With ZEB_BUS=zebd or zebd:SOCKET (and no --bus), the commands run on the simulated bus
that the zebd server on that socket serves, while other programs use it.

commands:
  init [--empty] [--force]     write the demo bus (or an empty one)
  show [--json]                ports, adapters and devices in search order
  add PORT FAMILY [SERIAL]     plug a new device into a port
  remove ROM                   pull a device out
  adapter PORT on|off|none     an adapter on the port, a bare printer port, no port
  dump ROM [PAGE]              a device's contents
  set ROM WHAT VALUE...        clock, timer, cycles, alarm, bit or page of a device
  fault add|show|clear ...     faults of ports and devices

ROM is 7 or 8 bytes of hex, spaces optional, or a prefix of only one device's ROM.
Editing commands hold the lock the programs hold, so they refuse while one runs.
Exit status: 0 done, 1 failed, 2 usage error, or a bus file that is missing,
invalid or in use. 'zebsim COMMAND --help' tells more; 'zebsim --version' prints
the version.
)";

struct Context;
void show(Context& context);
void add(Context& context);
void remove(Context& context);
void adapter(Context& context);
void dump(Context& context);
void set(Context& context);
void fault(Context& context);

// How a command uses the bus file, which decides whether it takes the programs' lock.
enum class Access {
  writesnew,     // writes the file without reading it
  reads,         // needs no lock: the programs replace the file in one rename
  edits,         // under the lock, so it refuses while a program runs
  editsbutshow,  // edits, but its "show" only reads
};

struct Command {
  const char* name;
  const char* usage;
  const char* help;
  std::set<std::string> options;
  Access access;
  void (*perform)(Context&);  // on the document read from the file; none for writesnew
};

const Command commands[] = {
    {"init", "usage: zebsim init [--empty] [--force]\n",
     R"(
Writes the demo bus: port 1 with an adapter and one button of each modelled family
(the KT6208's clock set to the present and running), ports 2 and 3 without adapters.
  --empty   a bus with no ports instead
  --force   replace a bus file that exists, even one that does not parse
)",
     {"--empty", "--force"}, Access::writesnew, nullptr},
    {"show", "usage: zebsim show [--json]\n",
     R"(
One line per port, then one per device in search order (the order in which the bus
search finds them): ROM, model, serial number, check byte and whether it is the bus
CRC of bytes 0-6, and faults in brackets.
  --json    the same as a JSON document
)",
     {"--json"}, Access::reads, show},
    {"add", "usage: zebsim add PORT FAMILY [SERIAL]\n",
     R"(
Plugs a new, blank device into PORT (1 to 3, or LPT1 to LPT3); a port the file does
not list gets an adapter. FAMILY is a hex code (04, 0Ch, 0x82) or a model name
(KT6208, KT6241, KT5102, KT5137, "64-kbit memory") or a prefix of only one. SERIAL
is six bytes of hex, spaces optional; without it one is drawn at random. Prints the
new device's ROM.
)",
     {}, Access::edits, add},
    {"remove", "usage: zebsim remove ROM\n",
     R"(
Takes the device and its contents out of the bus file.
)",
     {}, Access::edits, remove},
    {"adapter", "usage: zebsim adapter PORT on|off|none [--force]\n",
     R"(
  on      a KT8030 adapter on the port
  off     a printer port without an adapter; its devices stay in the file, out of reach
  none    no port at the address at all; a port that holds devices takes --force,
          and its devices go with it
)",
     {"--force"}, Access::edits, adapter},
    {"dump", "usage: zebsim dump ROM [PAGE]\n",
     R"(
A device's contents in hex and ASCII, as hexdump -C prints them:
  KT6208, KT6241   pages 0-15, then the register page 16 as it stands now: clock,
                   elapsed timer and their alarms as dates (UTC), the counters, and
                   every status and control bit by name
  KT5102, KT5137   subkeys 0-2, their IDs and secure data (never their passwords),
                   and the scratchpad (3)
  64-kbit memory   pages 0-255
PAGE shows one page, or one subkey, only.
)",
     {}, Access::reads, dump},
    {"set",
     "usage: zebsim set ROM clock|timer|cycles VALUE\n"
     "       zebsim set ROM alarm clock|timer|cycles [VALUE] [on|off] [occurred|clear]\n"
     "       zebsim set ROM bit NAME on|off [NAME on|off]...\n"
     "       zebsim set ROM page N TEXT...\n"
     "       zebsim set ROM page N --hex HEX\n",
     R"(
Edits a device in the bus file directly, as a programmer on the bench would: write
protection does not stop it. The register page is first brought up to the present,
so a running clock goes on from where it stands now.
  clock, timer, cycles   a KT6208's real-time clock, elapsed timer, cycle counter
  alarm                  the alarm of one of them: VALUE, the count it goes off at;
                         on/off, its enable bit (RTE, ETE, CCE); occurred/clear, its
                         flag (RTF, ETF, CCF), which the programs show as a notice
  bit                    status and control bits by name: XXX7 XXX6 CCE ETE RTE CCF
                         ETF RTF (200h), DSL STP MAN OSC RO WPC WPE WPR (201h)
  page                   a memory page (KT6208 0-15, 64-kbit memory 0-255) from text
                         or hex, the rest of it 00h; page 16 of a KT6208 is its
                         register page, given with --hex
VALUE is a whole number (for the clock, seconds since 1970), +N from the count as it
stands, and for the clock also now, now+N or now-N by the calendar.
examples:
  zebsim set 04 clock now
  zebsim set 04 bit OSC on
  zebsim set 04 alarm clock +10 on        the alarm goes off in 10 seconds
  zebsim set 04 alarm cycles occurred     clockview shows the notice at once
)",
     {"--hex"}, Access::edits, set},
    {"fault",
     "usage: zebsim fault add PORT held-low\n"
     "       zebsim fault add PORT noise PROBABILITY [SEED]\n"
     "       zebsim fault add PORT adapter-stops CYCLES\n"
     "       zebsim fault add ROM leave SLOTS [BACK]\n"
     "       zebsim fault add ROM mute\n"
     "       zebsim fault show\n"
     "       zebsim fault clear [PORT|ROM [KIND]]\n"
     "       zebsim fault clear KIND\n",
     R"(
Faults of the simulated bus, kept in the bus file:
  held-low        the wire of the port's bus is shorted to ground: every slot reads 0
  noise           each slot's level flips with PROBABILITY (0 to 1); the same SEED
                  gives the same flips
  adapter-stops   the adapter stops answering after CYCLES cycles
  leave           the device leaves the bus at its slot SLOTS and comes back BACK slots
                  later (never, without BACK)
  mute            the device answers the search but not its commands
A new fault replaces one of the same kind. clear without a target removes every
fault of the file, and with a KIND alone that kind wherever it is. PORT is 1 to 3
(or LPT1 to LPT3); anything else is a ROM.
)",
     {}, Access::editsbutshow, fault},
};

const Command* findcommand(const std::string& name) {
  for (const auto& command : commands)
    if (name == command.name) return &command;
  return nullptr;
}

// A usage error inside a command: its usage goes with the message.
struct CommandUsage {
  const Command* command;
  std::string message;
};

struct Context {
  const Command& command;
  std::vector<std::string> words;  // after the command name
  std::set<std::string> flags;
  nlohmann::json& document;
  std::ostream& out;
  std::ostream& err;
  const Environment& environment;
  std::int64_t now;
};

void wantwords(const Context& context, std::size_t least, std::size_t most, bool rom = false) {
  if (context.words.size() < least) throw UsageError("too few arguments");
  if (context.words.size() > most)
    throw UsageError("unexpected argument '" + context.words[most] + "'" +
                     (rom ? " (a ROM with spaces goes in quotes)" : ""));
}

std::string joined(const std::vector<std::string>& words, std::size_t from, const char* separator) {
  std::string text;
  for (std::size_t i = from; i < words.size(); ++i) text += (i > from ? separator : "") + words[i];
  return text;
}

// Where the bus file is: --bus, else ZEB_BUS as the programs read it.
std::string buspath(const std::optional<std::string>& option, const Environment& environment) {
  if (option) {
    if (option->empty()) throw UsageError("--bus needs a path");
    return *option;
  }
  // simhost runs the same bus file on the host's clock: it names a bus file too.
  const table::BusForm form = table::parsebusform(environment.zebbus ? environment.zebbus->c_str() : nullptr,
                                              "sim, sim:PATH, simhost, simhost:PATH or --bus PATH");
  if (form.kind == table::BusForm::Kind::invalid) throw Failure(form.error, 2);
  if (!table::namesbusfile(form))
    throw Failure("ZEB_BUS=" + *environment.zebbus + " is real hardware, and zebsim works on bus files: use " +
                      "ZEB_BUS=sim, ZEB_BUS=sim:PATH or --bus PATH",
                  2);
  if (!form.path.empty()) return form.path;
  try {
    return sim::defaultbuspath();
  } catch (const sim::BusFileError& error) {
    throw Failure(error.what(), 2);
  }
}

sim::DeviceContext devicecontext(const Environment& environment) { return {environment.calendarnow}; }

void validate(const nlohmann::json& document, const Environment& environment) {
  sim::Machine machine;
  sim::loadmachine(machine, document, devicecontext(environment));
}

nlohmann::json readbus(const std::string& path, const Environment& environment) {
  std::optional<nlohmann::json> document;
  try {
    document = sim::readbusfile(path);
  } catch (const sim::BusFileError& failure) {
    throw Failure(failure.what(), 2);
  }
  if (!document) throw Failure("no bus file at " + sim::shownpath(path) + "; 'zebsim init' writes one", 2);
  try {
    validate(*document, environment);
  } catch (const sim::BusFileError& failure) {
    throw Failure("bus file " + sim::shownpath(path) + ": " + failure.what(), 2);
  }
  return std::move(*document);
}

// Holds the programs' lock on the bus file while a command edits it.
sim::BusLock lock(const std::string& path) {
  try {
    return sim::BusLock(path);
  } catch (const sim::BusFileError& error) {
    throw Failure(error.what(), 2);
  }
}

void write(const std::string& path, const nlohmann::json& document) {
  const std::string text = document.dump(2) + "\n";
  const std::string_view pieces[] = {text};
  try {
    sim::replacefile(path, pieces);
    sim::syncfolder(path);
  } catch (const sim::BusFileError& error) {
    throw Failure(error.what());
  }
}

// Whether a bus file is there; what is there and is not one ends the command.
bool exists(const std::string& path) {
  try {
    return sim::busfileexists(path);
  } catch (const sim::BusFileError& error) {
    throw Failure(error.what(), 2);
  }
}

int init(const std::string& path, const std::set<std::string>& flags, std::ostream& out,
         const Environment& environment) {
  const fs::path target(path);
  std::error_code error;
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), error);
  if (error) throw Failure("cannot create " + sim::shownpath(target.parent_path().string()) + ": " + error.message());
  exists(path);  // what is in the way and is not a bus file is named, not replaced
  const sim::BusLock locked = lock(path);
  sim::removestaletemporaries(path);
  if (exists(path) && flags.count("--force") == 0)
    throw Failure(sim::shownpath(path) + " exists; 'zebsim init --force' replaces it");
  const bool empty = flags.count("--empty") != 0;
  write(path, empty ? sim::emptybus() : sim::demobus(environment.calendarnow()));
  out << "wrote " << (empty ? "an empty bus" : "the demo bus") << " to " << path << "\n";
  return 0;
}

void show(Context& context) {
  wantwords(context, 0, 0);
  if (context.flags.count("--json") != 0)
    context.out << busjson(context.document).dump(2) << "\n";
  else
    showbus(context.out, context.document);
}

void add(Context& context) {
  wantwords(context, 2, 3);
  const int port = parseport(context.words[0]);
  const std::uint8_t family = parsefamily(context.words[1]);
  buslink::RomData rom{};
  rom[0] = family;
  if (context.words.size() == 3) {
    const auto serial = parseserial(context.words[2]);
    std::copy(serial.begin(), serial.end(), rom.begin() + 1);
    rom[7] = vocabulary::crc8(std::span(rom.data(), 7));
  } else {
    const auto taken = alldevices(context.document);
    for (int attempt = 0;; ++attempt) {
      const std::uint64_t bits = context.environment.random();
      for (int i = 0; i < 6; ++i) rom[1 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
      rom[7] = vocabulary::crc8(std::span(rom.data(), 7));
      if (std::none_of(taken.begin(), taken.end(), [&rom](const DeviceEntry& d) { return d.rom == rom; })) break;
      if (attempt == 100) throw Failure("no free serial number drawn in 100 attempts");
    }
  }
  adddevice(context.document, port, rom);
  context.out << sim::romtext(rom) << "\n";
  if (!portentry(context.document, port)->value("adapter", true))
    context.err << "zebsim: port " << port << " has no adapter, so the device is out of reach until 'zebsim adapter "
                << port << " on'\n";
}

void remove(Context& context) {
  wantwords(context, 1, 1, true);
  const DeviceEntry device = finddevice(context.document, context.words[0]);
  removedevice(context.document, device);
  context.out << "removed " << sim::romtext(device.rom) << " (" << vocabulary::familyname(device.rom[0]) << ") from port "
              << device.port << "\n";
}

void adapter(Context& context) {
  wantwords(context, 2, 2);
  setadapter(context.document, parseport(context.words[0]), context.words[1], context.flags.count("--force") != 0);
}

void dump(Context& context) {
  wantwords(context, 1, 2, true);
  const DeviceEntry device = finddevice(context.document, context.words[0]);
  std::optional<int> page;
  if (context.words.size() == 2) page = static_cast<int>(parsecount(context.words[1], 255, "page"));
  dumpdevice(context.out, context.document, device, page, context.now);
}

// The register page of a KT6208 entry, edited as it stands now.
void editregisters(Context& context, nlohmann::json& fields, const std::vector<std::string>& values,
                   const std::string& what) {
  using namespace sim::clockmemory;
  RegisterPage page = registersat(fields, context.now);
  if (what == "clock" || what == "timer" || what == "cycles") {
    if (values.size() != 1) throw UsageError(what + " takes one VALUE");
    const Counter counter = *findcounter(what);
    setregisterword(page, counter.offset,
                    parsevalue(values[0], registerword(page, counter.offset), what == "clock", context.now));
    if (counter.dated) page[counter.offset - 1] = 0;  // the 1/256-second fraction starts afresh
    if (counter.dated && (page[regcontrol] & controlosc) == 0)
      context.err << "zebsim: OSC is off, so the " << counter.label << " stands still; 'zebsim set "
                  << context.words[0] << " bit OSC on' starts it\n";
  } else if (what == "alarm") {
    if (values.size() < 2) throw UsageError("alarm takes clock, timer or cycles, then VALUE, on, off, occurred or clear");
    const auto counter = findcounter(values[0]);
    if (!counter) throw UsageError("alarm '" + values[0] + "': clock, timer or cycles");
    bool valued = false;
    for (std::size_t i = 1; i < values.size(); ++i) {
      const std::string& word = values[i];
      std::uint8_t& status = page[regstatus];
      if (word == "on") status = static_cast<std::uint8_t>(status | counter->enable);
      else if (word == "off") status = static_cast<std::uint8_t>(status & ~counter->enable);
      else if (word == "occurred") status = static_cast<std::uint8_t>(status | counter->flag);
      else if (word == "clear") status = static_cast<std::uint8_t>(status & ~counter->flag);
      else if (valued) throw UsageError("alarm: one VALUE only, '" + word + "' is a second");
      else {
        valued = true;
        const std::uint32_t current = registerword(page, counter->offset);
        setregisterword(page, counter->alarmoffset,
                        parsevalue(word, current, std::string(counter->name) == "clock", context.now));
      }
    }
  } else {  // bit
    if (values.empty() || values.size() % 2 != 0) throw UsageError("bit takes NAME on|off pairs");
    for (std::size_t i = 0; i < values.size(); i += 2) {
      const auto bit = findbit(values[i]);
      if (!bit) throw UsageError("bit '" + values[i] + "': XXX7 XXX6 CCE ETE RTE CCF ETF RTF DSL STP MAN OSC RO WPC WPE WPR");
      if (values[i + 1] != "on" && values[i + 1] != "off")
        throw UsageError("bit " + values[i] + " '" + values[i + 1] + "': on or off");
      const auto mask = static_cast<std::uint8_t>(1u << bit->bit);
      page[bit->byte] = static_cast<std::uint8_t>(values[i + 1] == "on" ? page[bit->byte] | mask : page[bit->byte] & ~mask);
    }
  }
  storeregisters(fields, page, context.now);
}

void set(Context& context) {
  wantwords(context, 2, SIZE_MAX);
  const DeviceEntry device = finddevice(context.document, context.words[0]);
  nlohmann::json& fields = deviceentry(context.document, device);
  const std::uint8_t family = device.rom[0];
  const std::string& what = context.words[1];
  const std::vector<std::string> values(context.words.begin() + 2, context.words.end());
  const bool hex = context.flags.count("--hex") != 0;
  if (hex && what != "page") throw UsageError("--hex goes with page only");

  if (what == "page") {
    if (values.empty()) throw UsageError("page takes N, then TEXT or --hex HEX");
    const int page = static_cast<int>(parsecount(values[0], 255, "page"));
    std::vector<std::uint8_t> bytes;
    if (hex) {
      try {
        bytes = sim::parsehex(joined(values, 1, ""), sim::clockmemory::pagesize, "page " + values[0]);
      } catch (const sim::BusFileError& error) {
        throw UsageError(error.what());
      }
    } else {
      if (values.size() < 2) throw UsageError("page " + values[0] + " takes TEXT, or --hex HEX");
      if (isclockfamily(family) && page == sim::clockmemory::memorypages)
        throw UsageError("page 16 is the register page: give it with --hex, or use clock, timer, cycles, alarm, bit");
      const std::string text = joined(values, 1, " ");
      if (text.size() > static_cast<std::size_t>(sim::clockmemory::pagesize))
        throw UsageError("text of " + std::to_string(text.size()) + " bytes: a page holds 32");
      bytes.assign(text.begin(), text.end());
    }
    setpage(fields, family, page, bytes, context.now);
    return;
  }
  if (what != "clock" && what != "timer" && what != "cycles" && what != "alarm" && what != "bit")
    throw UsageError("set '" + what + "': clock, timer, cycles, alarm, bit or page");
  if (!isclockfamily(family))
    throw Failure(sim::romtext(device.rom) + " is a " + vocabulary::familyname(family) +
                  ": only a KT6208 or KT6241 has a clock, timer, counter and their alarms");
  editregisters(context, fields, values, what);
}

std::string unknownfault(const std::string& kind) {
  return "unknown fault '" + kind + "': held-low, noise, adapter-stops, leave or mute";
}

// Every port and device entry, for faults cleared everywhere.
std::vector<nlohmann::json*> everyentry(nlohmann::json& document) {
  std::vector<nlohmann::json*> entries;
  for (auto& entry : document["ports"]) {
    entries.push_back(&entry);
    if (entry.contains("devices"))
      for (auto& device : entry["devices"]) entries.push_back(&device);
  }
  return entries;
}

void fault(Context& context) {
  wantwords(context, 1, SIZE_MAX);
  const std::string& action = context.words[0];
  if (action == "show") {
    wantwords(context, 1, 1);
    showfaults(context.out, context.document);
    return;
  }
  if (action == "clear") {
    wantwords(context, 1, 3);
    std::vector<nlohmann::json*> entries;
    std::optional<std::string> kind;
    if (context.words.size() == 1) {
      entries = everyentry(context.document);
    } else {
      const std::string& target = context.words[1];
      if (context.words.size() == 3) kind = context.words[2];
      if (kind && !isportfault(*kind) && !isdevicefault(*kind)) throw UsageError(unknownfault(*kind));
      if (context.words.size() == 2 && (isportfault(target) || isdevicefault(target))) {
        // A kind alone: that kind of fault wherever it is.
        kind = target;
        entries = everyentry(context.document);
      } else if (isport(target)) {
        nlohmann::json* entry = portentry(context.document, parseport(target));
        if (entry == nullptr) throw Failure("port " + target + " is not in the bus file");
        entries.push_back(entry);
      } else {
        entries.push_back(&deviceentry(context.document, finddevice(context.document, target)));
      }
    }
    bool cleared = false;
    for (auto* entry : entries) cleared = clearfault(*entry, kind) || cleared;
    if (!cleared) context.err << "zebsim: no such fault to clear\n";
    return;
  }
  if (action != "add") throw UsageError("fault '" + action + "': add, show or clear");
  wantwords(context, 3, SIZE_MAX);
  const std::string& target = context.words[1];
  const std::string& kind = context.words[2];
  const std::vector<std::string> values(context.words.begin() + 3, context.words.end());
  if (isport(target)) {
    if (isdevicefault(kind)) throw UsageError(kind + " is a fault of a device: give its ROM, not a port");
    if (!isportfault(kind)) throw UsageError(unknownfault(kind));
    const int port = parseport(target);
    nlohmann::json* entry = portentry(context.document, port);
    if (entry == nullptr)
      throw Failure("port " + std::to_string(port) + " is not in the bus file; 'zebsim adapter " +
                    std::to_string(port) + " on' adds it");
    addfault(*entry, kind, values);
  } else {
    if (isportfault(kind)) throw UsageError(kind + " is a fault of a port: give 1, 2 or 3, not a ROM");
    if (!isdevicefault(kind)) throw UsageError(unknownfault(kind));
    addfault(deviceentry(context.document, finddevice(context.document, target)), kind, values);
  }
}

// Runs a command on `document`, which takes its change only when the change is whole and
// leaves a valid bus file; true when it changed.
bool performon(const Command& command, std::vector<std::string> words, const std::set<std::string>& flags,
               nlohmann::json& document, std::ostream& out, std::ostream& err, const Environment& environment) {
  nlohmann::json edited = document;
  Context context{command, std::move(words), flags, edited, out, err, environment, environment.calendarnow()};
  command.perform(context);
  if (edited == document) return false;
  try {
    validate(edited, environment);
  } catch (const sim::BusFileError& error) {
    throw Failure(std::string("the change would leave the bus file invalid (") + error.what() + "); nothing written");
  }
  document = std::move(edited);
  return true;
}

// A bus that a server serves: ZEB_BUS=zebd or zebd:SOCKET, with no --bus to name a file.
std::optional<table::BusForm> servedform(const std::optional<std::string>& busoption, const Environment& environment) {
  if (busoption || !environment.zebbus) return std::nullopt;
  table::BusForm form = table::parsebusform(environment.zebbus->c_str(), "");
  if (form.kind != table::BusForm::Kind::zebd) return std::nullopt;
  return form;
}

int runcommand(const Command& command, std::vector<std::string> words, const std::set<std::string>& flags,
               const std::optional<std::string>& busoption, std::ostream& out, std::ostream& err,
               const Environment& environment) {
  for (const auto& flag : flags)
    if (command.options.count(flag) == 0) throw UsageError("unknown option '" + flag + "'");
  const std::string path = buspath(busoption, environment);
  if (command.access == Access::writesnew) {
    if (!words.empty()) throw UsageError("unexpected argument '" + words.front() + "'");
    return init(path, flags, out, environment);
  }
  const bool edits = command.access == Access::edits ||
                     (command.access == Access::editsbutshow && (words.empty() || words[0] != "show"));
  std::optional<sim::BusLock> locked;
  if (edits) {
    // A missing file is named before a lock file is made beside it.
    if (!exists(path)) throw Failure("no bus file at " + sim::shownpath(path) + "; 'zebsim init' writes one", 2);
    locked.emplace(lock(path));
    sim::removestaletemporaries(path);
  }
  nlohmann::json document = readbus(path, environment);
  if (performon(command, std::move(words), flags, document, out, err, environment)) write(path, document);
  return 0;
}

// The same on a bus that a server holds: the document is the bus as it stands.
int runheld(const Command& command, std::vector<std::string> words, const std::set<std::string>& flags,
            HeldBus& held, std::ostream& out, std::ostream& err, const Environment& environment) {
  for (const auto& flag : flags)
    if (command.options.count(flag) == 0) throw UsageError("unknown option '" + flag + "'");
  if (command.access == Access::writesnew) {
    if (!words.empty()) throw UsageError("unexpected argument '" + words.front() + "'");
    if (flags.count("--force") == 0)
      throw Failure(sim::shownpath(held.path) + " exists; 'zebsim init --force' replaces it");
    const bool empty = flags.count("--empty") != 0;
    held.document = empty ? sim::emptybus() : sim::demobus(environment.calendarnow());
    out << "wrote " << (empty ? "an empty bus" : "the demo bus") << " to " << held.path << "\n";
    return 0;
  }
  performon(command, std::move(words), flags, held.document, out, err, environment);
  return 0;
}

int runwith(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const Environment& environment,
            HeldBus* held) {
  std::vector<std::string> words;
  std::set<std::string> flags;
  std::optional<std::string> busoption;
  bool help = false;
  bool version = false;
  bool optionsend = false;
  const Command* command = nullptr;
  try {
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& arg = args[i];
      if (optionsend || arg == "-" || arg.empty() || arg[0] != '-') {
        words.push_back(arg);
      } else if (arg == "--") {
        optionsend = true;
      } else if (arg == "--help" || arg == "-h") {
        help = true;
      } else if (arg == "--version") {
        version = true;
      } else if (arg == "--bus") {
        if (i + 1 == args.size()) throw UsageError("--bus needs a path");
        busoption = args[++i];
      } else if (arg.starts_with("--bus=")) {
        busoption = arg.substr(6);
      } else {
        flags.insert(arg);
      }
    }
    if (version) {
      out << "zebsim " << ZEBKIT_VERSION << "\n";
      return 0;
    }
    if (!words.empty() && words[0] == "help") {
      words.erase(words.begin());
      help = true;
    }
    if (!words.empty()) {
      command = findcommand(words[0]);
      if (command == nullptr) throw UsageError("unknown command '" + words[0] + "'");
      words.erase(words.begin());
    }
    if (help) {
      out << (command != nullptr ? std::string(command->usage) + command->help : generalhelp);
      return 0;
    }
    if (command == nullptr) throw UsageError("no command given");
    if (held != nullptr) {
      if (busoption) throw UsageError("--bus names a bus file; a served bus is the server's own");
      return runheld(*command, words, flags, *held, out, err, environment);
    }
    if (const std::optional<table::BusForm> served = servedform(busoption, environment)) {
      if (!environment.served) throw Failure("ZEB_BUS=" + *environment.zebbus + ": this zebsim cannot reach a zebd server", 2);
      return environment.served(served->path, args, out, err);
    }
    return runcommand(*command, words, flags, busoption, out, err, environment);
  } catch (const UsageError& error) {
    err << "zebsim" << (command != nullptr ? std::string(" ") + command->name : "") << ": " << error.what() << "\n";
    if (command != nullptr)
      err << command->usage << "Try 'zebsim " << command->name << " --help'.\n";
    else
      err << "usage: zebsim [--bus PATH] COMMAND [ARGS]\nTry 'zebsim --help'.\n";
    return 2;
  } catch (const Failure& error) {
    err << "zebsim: " << error.what() << "\n";
    return error.status;
  } catch (const sim::BusFileError& error) {
    err << "zebsim: " << error.what() << "\n";
    return 1;
  }
}

}  // namespace

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const Environment& environment) {
  return runwith(args, out, err, environment, nullptr);
}

int runon(const std::vector<std::string>& args, HeldBus& held, std::ostream& out, std::ostream& err,
          const Environment& environment) {
  return runwith(args, out, err, environment, &held);
}

std::string logtext(const std::vector<std::string>& args) {
  std::vector<std::string> words;
  for (const std::string& arg : args)
    if (arg.empty() || arg[0] != '-') words.push_back(arg);
  // What `set ROM page N` writes into the page stays out of logs, as written data does.
  const bool page = words.size() > 4 && words[0] == "set" && words[2] == "page";
  std::string text = "zebsim";
  for (std::size_t i = 0; i < (page ? 4 : words.size()); ++i) text += " " + vocabulary::printable(words[i]);
  return page ? text + " ..." : text;
}

}  // namespace zebsim
