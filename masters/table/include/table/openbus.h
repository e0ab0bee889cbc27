// SPDX-License-Identifier: MIT
// The one table of ZEB_BUS forms and the one opening sequence: the form parsed, its master
// opened, the tracer put in front on request, the link made. The programs (through
// tools/common), zeb, zebd, zeb-mqtt, the API and Python all open a bus here. Above every
// master, so that no master depends on another; nothing here prints or exits.
//
// Failing: an open is an Opened (boundary/opened.h): the bus, or the one line that says why not.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boundary/opened.h"
#include "zebkit/buslink/platform.h"
#include "zebkit/buslink/link.h"

namespace buslink {
class ServedBus;
}

namespace table {

// Where a master's own lines go (a failed save of the bus file, a fault of the serial
// master): the caller's choice, since a screen may cover the terminal. One line, no newline.
using Tell = std::function<void(const std::string& line)>;

// What a caller asks of an open.
struct Request {
  std::string_view form = "sim";  // a ZEB_BUS value given whole: empty or holding a NUL is refused
  std::string trace;              // a file to trace the bus into (ZEB_TRACE); empty for none
  std::string title;              // the trace's title: the program's name
  // The calendar the simulated buttons' clocks run by, in seconds; the host's when empty.
  std::function<std::int64_t()> calendar;
  std::chrono::milliseconds wait{};  // how long to wait for a bus file in use, in turn with others
  bool realtime = true;              // whether the hardware backends (and simhost) may raise the scheduling
  Tell tell;                         // where the masters' lines go; nowhere when empty
};

// The bus file of a simulated bus (sim, simhost), as a caller reaches it without knowing
// the simulator.
class BusFile {
 public:
  virtual ~BusFile() = default;
  virtual const std::string& path() const = 0;
  // The document as it stands, pretty-printed; refused when the devices cannot be encoded.
  virtual buslink::Opened<std::string> text() = 0;
  enum class Replaced {
    done,
    notjson,  // the text is not JSON: nothing changed
    failed,   // refused whole (it does not load), or taken and not saved: `why` says which
  };
  // The bus becomes `text`, between two operations; `why` says why not, for all but done.
  virtual Replaced replace(const std::string& text, std::string& why) = 0;
  // Device writes whose save failed: `unsaved` in all, `lost` of them still not saved.
  struct Losses {
    std::uint64_t unsaved = 0;
    std::uint64_t lost = 0;
  };
  // A zebsim command line (without the program name) run on the bus in use, as zebsim runs
  // it on a file: what it printed, its exit status (0 done, 1 failed, 2 refused), whether it
  // changed the bus, and the command line as a log may show it (never a page's text).
  struct Command {
    int status = 0;
    std::string out;
    std::string err;
    bool changed = false;
    std::string shown;
  };
  virtual Command zebsim(const std::vector<std::string>& args) = 0;
  // Saves what is unsaved, makes the saves durable and says what could not be saved; the
  // file stays locked until the bus goes. Called again, it only reports.
  virtual Losses close() = 0;
  // How the saves went so far: device writes whose save failed, why the last one failed,
  // and whether saves stopped for good (the lock file was removed or replaced).
  struct Saves {
    std::uint64_t unsaved = 0;
    std::string failure;
    bool stopped = false;
  };
  virtual Saves saves() const = 0;
};

// A bus opened: the link over its masters, and what the masters keep besides.
struct OpenedBus {
  std::unique_ptr<buslink::Platform> platform;  // a KT8030 backend; the link's ports point into it
  std::unique_ptr<buslink::Link> link;          // destroyed before the platform
  std::unique_ptr<BusFile> file;                // on a simulated bus: its file, inside platform
  // A bus server that runs whole operations; the link's ports are its byte path.
  std::shared_ptr<buslink::ServedBus> served;
};

// Opens the bus that `request` names. Refused, with the master's own line, for an unknown
// form, a trace that cannot be written (checked before a bus file is locked), a bus that
// cannot be traced (one served by zebd), a bus file that cannot be used, a bus in use, a
// closed standard descriptor that /dev/null cannot replace, or a master that cannot start.
buslink::Opened<OpenedBus> open(const Request& request);

// The forms `open` takes, for a message that lists them.
inline constexpr const char* acceptedforms =
    "sim, sim:PATH, simhost, simhost:PATH, parport, rawio, serial:DEVICE, zebd or zebd:SOCKET";

// The longest wait for a bus in use that ZEB_WAIT or an option may ask for, in seconds.
inline constexpr int longestwait = 86400;
// A wait in seconds as ZEB_WAIT and zeb's --wait take it: a decimal number from 0 to
// longestwait, at most three decimals ("2", "0.5"). Nothing, with `error` set, otherwise.
std::optional<std::chrono::milliseconds> parsewait(std::string_view text, std::string& error);

// Calendar seconds from the host clock.
std::int64_t hostcalendar();

}  // namespace table
