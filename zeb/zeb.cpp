// SPDX-License-Identifier: MIT
#include "zeb.h"

#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "table/openbus.h"
#include "command.h"
#include "text.h"
#include "vocabulary/json.h"

#ifndef ZEBKIT_VERSION
// Used when the build defines no version; --version prints it.
#define ZEBKIT_VERSION "unknown"
#endif

namespace zeb {

namespace {

using namespace std::chrono;
using zebkit::Error;
using zebkit::ErrorKind;

// Printed by run for --help or -h ahead of the command word. The exit statuses listed here are
// chosen in status() and in the catch clauses of run, so a change there needs one here too.
const char* const generalhelp = R"(usage: zeb [--bus BUS] [--port N] [--json] [--wait SECONDS] COMMAND [ARGS]

Reads and writes buttons on the ZEB bus: on the simulated bus, or on a KT8030
adapter on a parallel port. BUS is sim, sim:PATH, simhost, simhost:PATH (the
simulated bus at the host's pace), parport, rawio, serial:DEVICE, zebd or
zebd:SOCKET (a bus server), as ZEB_BUS takes it; without --bus, ZEB_BUS names it,
else the simulated bus. --port N looks at port N (1 to 3) only. --wait SECONDS
(or ZEB_WAIT) waits that long for a bus file another program holds, in turn with
others that wait; without it such a bus is refused at once. These options may
also follow the command.

commands:
  list [--json]                         ports, adapters and buttons in search order
  read ROM PAGE [--json]                a memory page
  write ROM PAGE (TEXT | --hex HEX)     a memory page, verified by reading back
  clock ROM [--json]                    a KT6208's register page decoded
  clock ROM set|alarm|bit|timer|cycles  set its clock, alarms, bits, counters
  subkey ROM N read [--json]            a KT5102's subkey, under its password
  subkey ROM N write --id ID (DATA | --hex HEX)
  watch [--json] [--clock]              buttons as they arrive and leave
  dump ROM [FILE] [--hex]               the whole memory into FILE or standard output
  load ROM [FILE] [--hex]               the whole memory from FILE or standard input

ROM is 7 or 8 bytes of hex, spaces optional, or a prefix of only one button's ROM;
all 8 bytes go straight to the button, without a survey of the bus.
Passwords are read from the terminal without echo, or from the first line of
standard input; never from the command line.
ZEB_TRACE=FILE writes a decoded trace of the bus traffic to FILE.
With --json, a failure is one JSON object on standard error:
{"kind", "message", "status"}.
Exit status: 0 done, 1 another failure (a file that cannot be read or written),
2 a usage error or a bus that cannot be opened, 3 a write whose save of the bus
file failed, 4 the command was done but its output could not be written (a full
disk, a closed output), 5 button not found, 6 it stopped answering, 7 read-back
differs, 8 a button without that memory or command, 9 no adapter.
'zeb COMMAND --help' tells more.
)";

// One entry per command: name, usage, help, the flags it takes and the options that take a value.
// The same option can be either: --hex is a flag for dump and takes a value for write. Each help
// text opens with a line break, which sets it apart from the usage printed before it. --json is
// taken by generaloption before these sets are consulted, so a command that does not list it
// accepts it too, and its failures become JSON.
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
the copy and the page after it; exit status 7 when either differs from what was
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
             times as 2027-01-05T08:00:00Z (UTC), registers as 64 hex digits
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
    {"watch", "usage: zeb watch [--json] [--clock] [--give-up SECONDS]\n",
     R"(
Surveys the bus again and again and prints one line each time a button arrives
or leaves: the time, the port, arrived or left, the ROM and the model; the
buttons there at the start arrive first. Runs until interrupted (Ctrl-C) or
until the reader of its output goes away ('zeb watch | head -1').
  --clock   also each clock button's time, once a second
  --json    one JSON document a line: {"time", "event", "port", "rom", "model"},
            and "clock" for a clock line; times as 2027-01-05T08:00:00Z (UTC)
  --give-up SECONDS  on a served bus (ZEB_BUS=zebd), end with status 1 once the
            server has been away that long; without it, zeb watch waits for it
On a served bus, a server that goes away is told on standard error and looked
for again after 1 s, then 2, 4, ... up to 30 s; no button is reported left for
the time it was away, and once it is back only what changed meanwhile is.
)",
     {"--json", "--clock"},
     {"--give-up"}},
    {"dump", "usage: zeb dump ROM [FILE] [--hex]\n",
     R"(
The whole memory of a KT6208 or KT6241 (pages 0-15, 512 bytes) or of a 64-kbit
memory (8192 bytes), read with one command, into FILE (written only once the read
succeeded), or to standard output without FILE or with '-'.
  --hex     hex digits, 32 bytes a line, instead of the bytes themselves
On a terminal, standard error shows how far the read got.
)",
     {"--hex"},
     {}},
    {"load", "usage: zeb load ROM [FILE] [--hex]\n",
     R"(
Writes the whole memory of a KT6208 or KT6241 (512 bytes) or of a 64-kbit memory
(8192 bytes) from FILE, or from standard input without FILE or with '-': page by
page through the scratchpad, each page read back. The input must be exactly the
memory's size; it is read whole before the first byte is written.
  --hex     hex digits instead of the bytes, white space anywhere
On a terminal, standard error shows how far the write got.
)",
     {"--hex"},
     {}},
};

// Matches the whole name; an abbreviation such as "sub" is not found. The pointer goes into the
// static table and stays valid for the whole program.
const Command* findcommand(const std::string& name) {
  for (const auto& command : commands)
    if (name == command.name) return &command;
  return nullptr;
}

// A usage error of one command: its usage goes with the message.
struct CommandUsage {
  // Points into the commands table, so it outlives the unwinding. The struct does not derive from
  // std::exception, so the catch for that type does not take it and run needs a clause of its own.
  const Command* command;
  std::string message;
};

using Handler = void (*)(Context&);
// Keyed by the names in the commands table. A command added there needs an entry here as well,
// else handlers.at throws and run reports a plain failure.
const std::map<std::string, Handler> handlers = {{"list", list},   {"read", read},     {"write", write},
                                                 {"clock", clock}, {"subkey", subkey}, {"watch", watchcommand},
                                                 {"dump", dump},   {"load", load}};

// Turns a bus error into the exit status. The switch has no default, so a compiler can warn when a
// new ErrorKind is left out.
int status(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::busunavailable:
    // A bus that cannot be opened shares the status of a usage error, as the general help says.
    case ErrorKind::badargument: return usagestatus;
    case ErrorKind::noadapter: return noadapterstatus;
    case ErrorKind::notfound: return notfoundstatus;
    case ErrorKind::stoppedanswering: return stoppedstatus;
    case ErrorKind::readbackdiffers: return readbackstatus;
    case ErrorKind::wrongfamily: return wrongfamilystatus;
    case ErrorKind::ended: return failedstatus;
    // The button has the write; only the served bus's file lacks it, as a failed save at the end.
    case ErrorKind::savefailed: return lostsavestatus;
  }
  // Reached for a value that none of the cases names.
  return failedstatus;
}

// Takes one of the options every command has at args[at]; false when it is none of them.
bool generaloption(const std::vector<std::string>& args, std::size_t& at, std::optional<std::string>& busform,
                   std::optional<int>& port, bool& json, std::optional<std::string>& wait) {
  // Bound to the element, not to the index, so it still names the option after `at` has moved on.
  const std::string& word = args[at];
  // Takes "--port 2" and "--port=2" alike and moves `at` past what it used, by two words or by
  // one. Nothing moves when the name does not match, so the options can be tried one after the
  // other. "--port=" gives an empty value, which parsecount then refuses.
  auto value = [&](const char* name) -> std::optional<std::string> {
    const std::string option(name);
    if (word == option) {
      if (at + 1 >= args.size()) throw UsageError(option + " needs a value");
      at += 2;
      // `at` is already past the value: with the option at 3 it is now 5, and the value is
      // args[4].
      return args[at - 1];
    }
    if (word.starts_with(option + "=")) {
      ++at;
      return word.substr(option.size() + 1);
    }
    return std::nullopt;
  };
  if (word == "--json") {
    json = true;
    ++at;
    return true;
  }
  if (auto form = value("--bus")) {
    // An option given twice overwrites the earlier value, also when one stands before the command
    // and one after it.
    busform = *form;
    return true;
  }
  if (auto seconds = value("--wait")) {
    wait = *seconds;
    return true;
  }
  if (auto number = value("--port")) {
    const auto n = parsecount(*number, zebkit::lastport, "port");
    // parsecount checks the upper end but accepts 0, so the lower end is checked here.
    if (n < static_cast<std::uint64_t>(zebkit::firstport)) throw UsageError("port 0: ports are 1 to 3");
    port = static_cast<int>(n);
    return true;
  }
  return false;
}

}  // namespace

// Reads the general options, the command and its own arguments, then opens the bus, runs the
// handler and turns the outcome into an exit status. Failures come as exceptions to the catch
// clauses at the end, which report through fail and close the bus through finish.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const Environment& environment) {
  std::size_t at = 0;
  std::optional<std::string> busform;
  std::optional<std::string> wait;
  std::optional<int> port;
  // Known before anything can fail, so that every failure takes its form.
  bool json = false;
  // Looks through the arguments before they are parsed, so in "zeb --bogus list --json" the
  // unknown option is already reported as JSON. Words after "--" are data and do not count.
  for (const std::string& word : args) {
    if (word == "--") break;
    json = json || word == "--json";
  }
  // Stays null until a command is recognised; the catch clauses then know whether to put its name
  // into the prefix.
  const Command* command = nullptr;
  // Lives outside the try, so that finish can still close it after an exception.
  std::optional<zebkit::Bus> bus;
  // "PREFIX: MESSAGE" and the usage, or the JSON object, which leaves the prefix out.
  auto fail = [&](const std::string& kind, const std::string& prefix, const std::string& message, int code,
                  const std::string& usage = "") {
    // The JSON form carries the message whole and leaves out the usage. dump escapes control
    // characters, so the object stays on one line without oneline.
    if (json) {
      nlohmann::json line = vocabulary::errorjson(kind, message);
      line["status"] = code;
      err << line.dump() << '\n';
    }
    else err << prefix << ": " << oneline(message) << '\n' << usage;
    // Handed back so that a catch clause can report and pass on the status in one expression.
    return code;
  };
  // The last save of the bus file, whatever the command did: a write it lost changes the status.
  auto finish = [&](int status) {
    // A failure before the bus was opened has nothing to save.
    if (!bus) return status;
    const zebkit::SaveLosses losses = bus->close();
    bus.reset();
    if (losses.none()) return status;
    // An earlier failure keeps its status: a command that ended with 5 stays at 5 even if the save
    // is lost too, while 0 becomes lostsavestatus. The loss is reported in both cases.
    const int code = status == 0 ? lostsavestatus : status;
    fail("savefailed", "zeb", losses.text(), code);
    return code;
  };
  try {
    // Before the command every word with a leading dash has to be an option; the first word
    // without one is the command.
    while (at < args.size() && args[at].starts_with("-")) {
      if (args[at] == "--help" || args[at] == "-h") {
        out << generalhelp;
        // Returns without finish, as no bus is open yet.
        return 0;
      }
      if (args[at] == "--version") {
        out << "zeb " << ZEBKIT_VERSION << '\n';
        return 0;
      }
      // generaloption has moved `at` past the option, so the loop tests the next word.
      if (generaloption(args, at, busform, port, json, wait)) continue;
      throw UsageError("unknown option " + shown(args[at]));
    }
    // Guards the args[at] below: the loop also ends when the words run out, as in "zeb --json".
    if (at == args.size()) throw UsageError("no command");
    command = findcommand(args[at]);
    if (command == nullptr) throw UsageError("unknown command " + shown(args[at]));

    // The bus pointer and the port are filled in further down, because --bus and --port may still
    // follow the command.
    Context context{*command, {}, {}, {}, out, environment, nullptr, std::nullopt, &err};
    bool options = true;
    // No step in the loop header, because generaloption moves i itself, by one or two words. The
    // other paths each step on their own.
    for (std::size_t i = at + 1; i < args.size();) {
      const std::string& word = args[i];
      if (options && word == "--") {
        // The first "--" is dropped and every later word is plain, a second "--" included. This
        // lets write store a text such as "--id".
        options = false;
        ++i;
        continue;
      }
      if (options && (word == "--help" || word == "-h")) {
        out << command->usage << command->help;
        return 0;
      }
      // Only a double dash makes an option here, so "-" reaches dump and load as a word that means
      // standard input or output.
      if (!options || !word.starts_with("--")) {
        context.words.push_back(word);
        ++i;
        continue;
      }
      try {
        if (generaloption(args, i, busform, port, json, wait)) continue;
      } catch (const UsageError& error) {
        // Rethrown with the command attached, so that the message comes with this command's usage
        // and not the general one.
        throw CommandUsage{command, error.what()};
      }
      // Without "=" this is npos, and the substr below takes the whole word as the name.
      const std::size_t equals = word.find('=');
      const std::string name = word.substr(0, equals);
      if (command->values.count(name)) {
        // "--hex=4865" splits into the name --hex and the value 4865. An empty value after "=" is
        // kept and left to the handler to judge.
        if (equals != std::string::npos) context.values[name] = word.substr(equals + 1);
        else if (i + 1 < args.size()) context.values[name] = args[++i];
        else throw CommandUsage{command, name + " needs a value"};
      } else if (command->flags.count(word)) {
        // Compared as a whole word, so "--clock=1" matches no flag and is refused as unknown.
        context.flags.insert(word);
      } else {
        throw CommandUsage{command, "unknown option " + shown(word)};
      }
      ++i;
    }
    // Handlers ask the context for the flag; this gives it to them wherever --json stood, also
    // ahead of the command.
    if (json) context.flags.insert("--json");
    context.port = port;

    // The simulated bus's lock is held from here to the end of the command.
    const std::string form = busform ? *busform : environment.zebbus.value_or("sim");
    // Left empty unless the environment brings its own clock.
    zebkit::Calendar calendar;
    if (environment.now) calendar = environment.now;
    std::chrono::milliseconds waiting{};
    // The option comes before the environment variable, whose value is then not even parsed. With
    // neither, waiting stays zero.
    if (wait || environment.wait) {
      std::string error;
      const auto asked = table::parsewait(wait ? *wait : *environment.wait, error);
      // Names the source of the bad value, so the user knows whether to look at the command line
      // or at the environment.
      if (!asked) throw UsageError((wait ? "--wait: " : "ZEB_WAIT: ") + error);
      waiting = *asked;
    }
    // Opened only once the options have been parsed, so an unknown option or a bad wait never
    // touches the bus or its lock.
    bus.emplace(zebkit::Bus::open(form, calendar, environment.trace.value_or(""), true, waiting));
    context.bus = &*bus;
    try {
      handlers.at(command->name)(context);
    } catch (const UsageError& error) {
      // A handler finds mistakes in its own words, such as a wrong count of them; they get the
      // command's usage like those found above.
      throw CommandUsage{command, error.what()};
    }
    // Whatever waits in the buffer is part of the result: a failure to write it is one too.
    if (!context.readerwent) out.flush();
    // When the reader of a watch has gone away the stream may well be in a failed state, and that
    // is not an error here.
    if (!out && !context.readerwent)
      throw OutputFailure("done, but its output could not be written (a full disk, a closed output?)");
    // The command is done, but the closing save can still turn this into lostsavestatus.
    return finish(donestatus);
  } catch (const CommandUsage& usage) {
    // fail is evaluated before finish, so the command's own error is printed ahead of a lost save.
    return finish(fail("usage", "zeb " + std::string(usage.command->name), usage.message, usagestatus,
                       usage.command->usage));
  } catch (const UsageError& error) {
    // No command is attached here: the mistake is in the general options, the command word or the
    // wait, so a one-line general usage goes with it.
    return finish(fail("usage", "zeb", error.what(), usagestatus,
                       "usage: zeb [--bus BUS] [--port N] [--json] [--wait SECONDS] COMMAND [ARGS]; 'zeb --help' tells more\n"));
  } catch (const OutputFailure& error) {
    return finish(fail("output", "zeb" + (command ? std::string(" ") + command->name : ""), error.what(),
                       outputstatus));
  } catch (const Error& error) {
    // kindname supplies the "kind" of the JSON object and status() the exit code, both from the
    // same ErrorKind.
    return finish(fail(std::string(zebkit::kindname(error.kind())), "zeb" + (command ? std::string(" ") + command->name : ""),
                       error.what(), status(error.kind())));
  } catch (const FileError& error) {
    return finish(fail("file", "zeb" + (command ? std::string(" ") + command->name : ""), error.what(),
                       failedstatus));
  } catch (const std::exception& error) {
    // Has to stay last: UsageError and FileError derive from std::exception too, and an earlier
    // clause for it would take them. It also receives the runtime_error by which watch gives up on
    // an absent server.
    return finish(fail("failed", "zeb", error.what(), failedstatus));
  }
}

}  // namespace zeb
