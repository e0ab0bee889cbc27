// SPDX-License-Identifier: MIT
/// @file
/// zebkit: buttons on the ZEB bus from one's own program.
///
/// @code
/// zebkit::Bus bus = zebkit::Bus::open();          // the bus that ZEB_BUS names
/// zebkit::Session session = bus.session(1);       // the adapter on LPT1, open
/// for (const zebkit::Rom& rom : session.survey())
///   if (zebkit::isclockfamily(rom.family())) {
///     zebkit::ClockButton clock(session, rom);
///     std::cout << clock.registers().clock().time_since_epoch().count() << '\n';
///   }
/// @endcode
///
/// Every failure is a zebkit::Error with a kind and a message naming the port,
/// the button and the step.
///
/// Threads: several buses may be open in one process (different bus files, a simulated
/// and a hardware one), each with its own state. A bus is used by one thread at a time:
/// while a thread has sessions open on it, a session made on another thread waits for
/// them to end (a Watcher surveys on a thread of its own that way). A session and the
/// handles made on it belong to the thread that made it; two buses may run on two
/// threads side by side.
/// Nothing else is shared between buses except what a hardware backend takes for the
/// whole process: while a real adapter is open the process runs under SCHED_FIFO with
/// its memory locked (see docs/hardware.md, "Real-time scheduling"), and gets its old policy
/// back when the bus ends; Bus::open with `realtime` false leaves the process as it is.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "zebkit/export.h"
#include "zebkit/buslink/platform.h"
#include "zebkit/buslink/port.h"
#include "zebkit/version.h"

namespace buslink ZEBKIT_EXPORT {
class Link;
class Port;
}

/// The C++ API: a bus, sessions on its ports, typed buttons; every failure a zebkit::Error.
namespace zebkit ZEBKIT_EXPORT {

/// What went wrong, for callers that act on it.
enum class ErrorKind {
  busunavailable,    ///< the bus could not be opened (bad form, bus file, lock, a second bus)
  noadapter,         ///< no KT8030 answers on the port
  notfound,          ///< the button did not answer its first select, or a ROM text matches none
  stoppedanswering,  ///< the button answered, then stopped in the middle of an operation
  readbackdiffers,   ///< what was read back is not what was written
  wrongfamily,       ///< a handle was made from a ROM of another family
  badargument,       ///< a page, subkey, value or ROM text out of range; a misused session
  ended,             ///< a session or handle used after its session or bus ended (or was moved from)
  savefailed,        ///< a served write reached the button, but the server's save of its bus file failed
};

/// The one exception type of the API: what() is a message naming the port, the button
/// and the step that failed, kind() what a caller can act on.
class Error : public std::runtime_error {
 public:
  /// An error of `kind` with `message` as what().
  Error(ErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  /// What went wrong.
  ErrorKind kind() const noexcept { return kind_; }

 private:
  ErrorKind kind_;
};

/// The kind's name, as every face prints it in JSON: "noadapter", "readbackdiffers", ...
std::string_view kindname(ErrorKind kind);

/// One 32-byte page of memory, or a scratchpad.
using Page = std::array<std::uint8_t, 32>;

/// @name Ports
/// Ports 1 to 3 are LPT1 to LPT3, at the table addresses 378h, 278h and 3BCh.
///@{
inline constexpr int firstport = 1;  ///< LPT1, the first port a survey looks at
inline constexpr int lastport = 3;   ///< LPT3, the last
///@}
/// "378h" for port 1, as the programs print the table addresses; throws badargument.
std::string portaddress(int port);

/// @name Families
/// The family codes (ROM byte 0) that have a typed handle here.
///@{
inline constexpr std::uint8_t familykt6208 = 0x04;      ///< KT6208 clock and memory: ClockButton
inline constexpr std::uint8_t familykt6241 = 0x84;      ///< KT6241 clock and memory: ClockButton
inline constexpr std::uint8_t familykt5102 = 0x02;      ///< KT5102 secure subkeys: SubkeyButton
inline constexpr std::uint8_t familykt5137 = 0x82;      ///< KT5137 secure subkeys: SubkeyButton
inline constexpr std::uint8_t familymemory64k = 0x0C;   ///< 64-kbit memory: MemoryButton
///@}
/// Whether a ClockButton takes a ROM of `family`: KT6208 or KT6241.
bool isclockfamily(std::uint8_t family);
/// Whether a SubkeyButton takes a ROM of `family`: KT5102 or KT5137.
bool issubkeyfamily(std::uint8_t family);
/// "KT6208", "64-kbit memory", or "family 01h" for one without a model name.
std::string familyname(std::uint8_t family);

/// A button's 8-byte ROM data, in bus order: family, 6 serial bytes, check byte.
class Rom {
 public:
  /// A ROM of eight zero bytes, which no button has (family 00h is a bus held low).
  Rom() = default;
  /// The 8 bytes as given, the check byte not checked (see checkvalid).
  explicit Rom(const std::array<std::uint8_t, 8>& bytes) : bytes_(bytes) {}
  /// 7 bytes (check byte computed) or 8 (taken as given) of hex, spaces optional; throws badargument.
  static Rom parse(std::string_view text);
  /// The one ROM of `candidates` that begins with the hex digits of `text` (a family byte at
  /// least); badargument for text that is not hex, notfound for none or several.
  static Rom find(std::string_view text, std::span<const Rom> candidates);

  /// The 8 bytes, byte 0 first on the bus.
  const std::array<std::uint8_t, 8>& bytes() const { return bytes_; }
  /// The family code, byte 0: what kind of button it is (see familyname).
  std::uint8_t family() const { return bytes_[0]; }
  /// The serial number, bytes 1 to 6, in bus order.
  std::array<std::uint8_t, 6> serial() const;
  /// The check byte, byte 7: the CRC-8 of bytes 0 to 6 on a real button.
  std::uint8_t check() const { return bytes_[7]; }
  /// Whether byte 7 is the bus CRC-8 of bytes 0 to 6 (nothing on the bus checks it).
  bool checkvalid() const;
  /// "04 3C 1A 00 00 00 00 A5", as the programs print it.
  std::string text() const;
  /// The model name of the button's family, as the free familyname() gives it.
  std::string familyname() const { return zebkit::familyname(family()); }

  /// Whether all eight bytes are equal.
  friend bool operator==(const Rom&, const Rom&) = default;
  /// Whether this ROM comes before `other` in bus order, the order in which the search
  /// finds buttons (bit 0 of byte 0 compared first).
  bool busorderless(const Rom& other) const;

 private:
  std::array<std::uint8_t, 8> bytes_{};
};

/// The bus CRC-8 (x^8 + x^5 + x^4 + 1, LSB first) of `bytes`.
std::uint8_t crc8(std::span<const std::uint8_t> bytes);

/// A button found by a survey of the whole bus.
struct Found {
  int port;  ///< the port it is on, 1 to 3
  Rom rom;   ///< its ROM data
};

/// The calendar the simulated buttons' clocks run by (seconds since 1970 at each call);
/// unset means the host clock. Hardware buttons keep their own time.
using Calendar = std::function<std::chrono::sys_seconds()>;

/// What closing a simulated bus found: device writes whose save of the bus file failed.
struct SaveLosses {
  std::uint64_t unsaved = 0;  ///< writes that were not saved when they were made
  std::uint64_t lost = 0;     ///< of those, writes that no later save took along either
  std::string path;           ///< the bus file
  /// Whether nothing was lost or late.
  bool none() const { return unsaved == 0; }
  /// "2 device writes were not saved in PATH", or "... saved late in PATH, after a failed save".
  std::string text() const;
};

/// How the saves of a simulated bus's file went so far in this run.
struct SaveState {
  std::uint64_t unsaved = 0;  ///< device writes whose save failed when they were made
  std::string failure;        ///< why the last failed save failed; empty when none did
  bool stopped = false;       ///< nothing more is saved (the lock file was removed or replaced)
};

class Session;
class Watcher;
namespace detail {
struct Handle;
struct SessionState;
}

/// The bus: its backend, and on the simulated bus the bus file's lock, for the
/// object's lifetime. Several may be open at once, each on a bus of its own.
class Bus {
 public:
  /// The bus that ZEB_BUS names (unset: the simulated default), traced into the file that
  /// ZEB_TRACE names, as the programs do; throws busunavailable.
  static Bus open(const Calendar& calendar = {});
  /// The bus a ZEB_BUS text names: "sim", "sim:PATH", "parport", "rawio", "serial:DEVICE",
  /// "zebd", "zebd:SOCKET" (a bus a zebd server serves, which only the server traces); with a
  /// `trace` file, the decoded bus traffic goes there. Without `realtime` a hardware backend (or
  /// simhost) leaves the process's scheduling as it is. Throws busunavailable.
  /// With a `wait`, a simulated bus file that another program holds is waited for up to that
  /// long, in turn with other programs that wait (ZEB_WAIT gives it to the first form);
  /// without one it is refused at once.
  static Bus open(std::string_view form, const Calendar& calendar = {}, std::string_view trace = {},
                  bool realtime = true, std::chrono::milliseconds wait = {});
  /// A bus on a backend of one's own (a test machine, a wrapped backend).
  explicit Bus(std::unique_ptr<buslink::Platform> platform);
  /// A bus on the ports of other masters (a UART, a bus server's client), port 1 first; a
  /// null entry, or a port past the list, has no adapter. The bus owns the ports and closes
  /// them when it ends.
  explicit Bus(std::vector<std::unique_ptr<buslink::Port>> ports);
  /// A bus on a link of one's own, whose ports may be other masters than a KT8030; the bus
  /// owns the link.
  explicit Bus(std::unique_ptr<buslink::Link> link);

  /// Gives the backend and its lock back, once the last session on it has ended too.
  /// A backend that throws while closing does not escape the destructor. A bus serves
  /// the process that opened it: in a process forked from it every call throws ended,
  /// and the destructor leaves the backend as the opener has it (no save).
  ~Bus();
  /// The bus moves; the one moved from is closed.
  Bus(Bus&& other) noexcept = default;
  /// Closes this bus and takes the other's.
  Bus& operator=(Bus&& other) noexcept = default;
  // One bus owns its backend: copies would share it.
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  /// Opens the adapter on `port` (1 to 3) until the session ends; throws badargument
  /// for another port or while a session on that port is open (sessions on different
  /// ports may be open together), ended on a closed bus. While another thread has a
  /// session open on the bus, waits for its turn.
  Session session(int port);
  /// Every button on ports 1 to 3, each port in search order (a session per port).
  std::vector<Found> survey();
  /// The port of the button with ROM `rom`: a select on each port from 1 on, stopping at
  /// the first where it answers (no survey; a port without an adapter costs only its
  /// open); throws notfound.
  int locate(const Rom& rom);
  /// The bus file of a simulated bus (sim, simhost); nothing on another bus.
  std::optional<std::string> busfile() const;
  /// Edits a simulated bus while it is in use, as a person plugs buttons in and pulls them
  /// out: `edit` gets the bus file's text as the bus stands and returns the text it is to
  /// hold (the same text for no change). Runs between two sessions of other threads,
  /// waiting for its turn as a session does; ports and buttons whose entries stay the same
  /// keep their state. The bus file is saved at once. Throws badargument on a bus that is
  /// not simulated, busunavailable when the new text does not load (nothing changed) or
  /// when its save failed (the bus has the change, and the next save takes it along), and
  /// passes on what `edit` throws, with nothing changed.
  void editsimulated(const std::function<std::string(const std::string& document)>& edit);
  /// What a zebsim command line did on a simulated bus in use.
  struct SimulatorCommand {
    int status = 0;        ///< zebsim's exit status: 0 done, 1 failed, 2 refused
    std::string out;       ///< what it printed on standard output
    std::string err;       ///< and on standard error
    bool changed = false;  ///< whether it changed the bus
    std::string shown;     ///< the command line as a log may show it: never a page's text
  };
  /// Runs a zebsim command line (without the program name) on the simulated bus in use,
  /// between two sessions, as zebsim runs it on a bus file (see zebsim(1)). Throws ended on a
  /// closed bus, badargument on a bus that is not simulated.
  SimulatorCommand zebsim(const std::vector<std::string>& args);
  /// On a simulated bus, how its saves went so far; nothing on another bus. A caller that
  /// must know a write is saved compares `unsaved` before and after it.
  std::optional<SaveState> saves() const;
  /// Ends the bus now (the destructor does it otherwise): on the simulated bus the bus file
  /// is saved for the last time and made durable; says which writes a failed save lost.
  /// Throws badargument while a session is open or a Watcher runs on the bus.
  SaveLosses close();

 private:
  friend class Session;
  friend class Watcher;
  friend struct detail::SessionState;
  struct State;
  // A session in this thread's turn; nothing when `giveup` turned true while it waited.
  static std::optional<Session> session(const std::shared_ptr<State>& state, int port,
                                        const std::atomic<bool>* giveup);
  std::shared_ptr<State> state_;
};

/// The adapter on one port, open from the session's making to its end (also when
/// an exception passes). A handle made on it that is used after the session ended
/// throws ended.
///
/// The speed carries across the session's operations: once an operation has taken the
/// buttons able to go there to overdrive, the next ones address their button with a
/// reset and a select at overdrive, with no reset at normal speed between. A button
/// that does not answer there (one put on the bus since, which waits at normal speed,
/// or one that cannot go to overdrive) is looked for again after a reset at normal speed,
/// which brings every button back to it. A survey, present() and the commands of the
/// KT5102 and of the clock's registers run at normal speed, and the session ends with
/// the adapter at normal speed.
class Session {
 public:
  /// Closes the adapter: four speed toggles and one read slot that must go unended for
  /// about a millisecond, else the full close the programs make (a 40 ms settling wait
  /// and two check slots). A backend that throws while closing does not escape.
  ~Session();
  /// The session moves; the one moved from throws ended on use.
  Session(Session&& other) noexcept;
  /// Ends this session (closing its adapter) and takes the other's.
  Session& operator=(Session&& other) noexcept;
  // One session per open adapter: copies would close it twice.
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  /// The port the session holds open, 1 to 3.
  int port() const { return port_; }
  /// Whether a KT8030 answers time slots on the port.
  bool adapter() const { return adapter_; }
  /// The buttons on the port in search order, as many as it holds; none without an
  /// adapter. Throws stoppedanswering when the search goes back in bus order (a noisy
  /// bus, which would never let it end), when the port's master fails (a wire held low, an
  /// echo a serial master cannot take), which leaves the list short, or when the line
  /// reads 0 in every slot, which a KT8030 shows of a wire held low.
  std::vector<Rom> survey();
  /// Whether the button with ROM `rom` answers a select.
  bool present(const Rom& rom);
  /// The master behind the session's port, opened by the session, for a byte-level path
  /// of one's own (a bus server forwarding a client's slots); throws ended. The session owns
  /// it: the reference is good until the session ends. It comes at the speed the last
  /// operation left it at (Port::speed() says which); the session's next operation starts again from a
  /// reset at normal speed.
  buslink::Port& master();

 private:
  friend class Bus;
  friend class Watcher;
  friend struct detail::Handle;
  explicit Session(std::shared_ptr<detail::SessionState> state);
  void end() noexcept;

  std::shared_ptr<detail::SessionState> state_;
  int port_ = 0;
  bool adapter_ = false;
};

/// A button that arrived on a port or left it.
struct Event {
  /// Which way the button went.
  enum class Kind {
    arrived,  ///< a survey of the port found it where the one before had not
    left      ///< as many surveys in a row as WatchOptions::misses missed it
  };
  Kind kind;  ///< arrived or left
  std::chrono::system_clock::time_point time;  ///< when the pass that found it ended, or the survey that missed it
  int port;                                    ///< the port, 1 to 3
  Rom rom;                                     ///< the button's ROM data
};
/// "arrived" or "left".
std::string_view eventname(Event::Kind kind);

/// What a Watcher looks at, and how often.
struct WatchOptions {
  /// One port, or ports 1 to 3 when unset.
  std::optional<int> port;
  /// The pause in each pass over the ports, after their surveys. With one port to look
  /// at, it is shared out between the search passes of that port's surveys instead (from
  /// the second on), one share a button known there, and what they leave of it comes at
  /// the end: the passes that can meet a newcomer come at even times, the survey as often
  /// as before.
  std::chrono::milliseconds interval{100};
  /// The debounce: a button has left once this many surveys of its port in a row missed it
  /// (at least 1). Only a search that reached its place in bus order misses it: a search
  /// that a leaving button or noise breaks is made again at once, and the buttons beyond
  /// where the last one broke count as neither found nor missed. A button arrives at the
  /// first survey that finds it; one whose check byte fails (as a misread ROM's does) at
  /// the second survey in a row that does.
  int misses = 2;
  /// A port found without an adapter is looked at again only this long after; its
  /// buttons, if it had an adapter before, are missed at each pass meanwhile.
  std::chrono::milliseconds adapterless{5000};
  /// The time events are stamped with; unset, the host's clock.
  std::function<std::chrono::system_clock::time_point()> clock;
  /// On a served bus (ZEB_BUS=zebd), told on the watcher's thread when the server went away
  /// (false) and when it is back (true), with a line that says so. Meanwhile no button is
  /// reported left; once back, what changed while it was away is.
  std::function<void(bool available, const std::string& message)> onserver;
};

/// Watches the bus (or one port) on a thread of its own and queues an event each time a
/// button arrives or leaves. The buttons there at the start arrive first. Each port's
/// events are queued as soon as the survey of that port ended, before the next port is
/// looked at; an arrival as soon as the search found it.
///
/// A button that comes while a survey runs takes part from the next search pass on. Where
/// a pass's way and the newcomer's ROM part, the buttons answer both 0 and 1; when none of
/// the port's known buttons lies on the newcomer's side of that bit, a directed pass goes
/// there at once and the newcomer arrives at its end, before the survey goes on: two passes
/// after it came when the next pass meets it so. The pass towards the known button whose
/// ROM begins most like the newcomer's always does; a pass that parts from it where known
/// buttons lie on its side shows nothing. A newcomer that no pass of the survey met so
/// after it came is found by the survey's own search when that comes by, or else by the
/// next survey, after the pause. A pass that meets other answers than the one before it on
/// their common way has the port searched again at once. A survey whose passes share the
/// pause (WatchOptions::interval) goes on without pausing once another thread waits for
/// the bus, or the watcher is stopped.
///
/// The watcher takes turns with the other threads that use the bus, first
/// come first served: a Session made on another thread waits for the watcher's survey
/// of a port to end, and the watcher's next survey waits for that thread's sessions to
/// end. Between passes the watcher keeps its session open when it has only one port
/// with an adapter to look at and no one waits for the bus.
///
/// On a served bus (ZEB_BUS=zebd) the watcher is a subscription to the server's one watcher,
/// which every client shares and whose surveys give way to requests: the server's interval
/// and debounce apply, not these options' (the port still filters). A server that goes away
/// is asked for again after 1 s, the wait doubling up to 30 s (WatchOptions::onserver hears
/// of it); one that is not there at the start throws busunavailable from wait().
///
/// @code
/// zebkit::Watcher watcher(bus);
/// while (auto event = watcher.wait(std::chrono::seconds(1)))
///   std::cout << zebkit::eventname(event->kind) << ' ' << event->rom.text() << '\n';
/// @endcode
///
/// wait(), next() and stop() may be called from any thread.
class Watcher {
 public:
  /// Starts watching at once; throws badargument for a port outside 1 to 3, misses under 1
  /// or a negative interval, ended for a closed bus.
  explicit Watcher(Bus& bus, WatchOptions options = {});
  /// Stops the watching and waits for its thread; the bus is free again.
  ~Watcher();
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  /// The next event, waiting up to `timeout` for one; nothing when the time ran out, or at
  /// once when the watcher has stopped and no event is left. An error that ended the
  /// watching (a bus that failed) is thrown here, once, after the events before it.
  std::optional<Event> wait(std::chrono::milliseconds timeout);
  /// The next event when one waits, without waiting.
  std::optional<Event> next();
  /// Ends the watching: the survey under way finishes its port, and every wait returns.
  /// Events already queued stay for next() and wait().
  void stop();
  /// Whether the watching ended (stop(), or an error).
  bool stopped() const;
  /// A descriptor that is readable while an event waits or the watcher has stopped, for a
  /// poll or epoll loop: poll it for POLLIN, then take events with next() until it gives
  /// nothing. The watcher owns it; do not read it or close it.
  int fd() const;
  /// Passes over the ports made so far.
  std::uint64_t passes() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

namespace detail {
/// What the three typed handles share: the session and the ROM.
struct Handle {
  /// Refuses a ROM of another family (wrongfamily), a port with no adapter (noadapter)
  /// and an ended session (ended).
  Handle(Session& session, const Rom& rom, bool (*family)(std::uint8_t), std::string_view wanted);
  /// The session the handle works on: it knows when the session has ended.
  std::shared_ptr<SessionState> session;
  /// The button's ROM data.
  Rom rom;
};
}  // namespace detail

/// How far a long operation got: `done` of `total` bytes.
using Progress = std::function<void(std::size_t done, std::size_t total)>;

/// Memory addressed by byte, whatever its pages: the 64-kbit button's 8192 bytes, the
/// clock buttons' 512 bytes of pages 0 to 15. A range is `offset` and a length, both in
/// bytes, within size(); an empty one does nothing on the bus.
///
/// What the bus cannot tell apart: a button that answers the search but not its memory
/// commands sends 1 bits, which read as FFh bytes like memory that holds FFh. A read that
/// comes back all FFh asks the button's scratchpad for its target address: a working
/// button never reports FFh there, so that case throws stoppedanswering instead of
/// returning the bytes. A button that leaves the bus while sending is caught by the
/// select after the read. Nothing tells a real FFh from a button that sends 1 bits for
/// only part of a read and answers again after it. A line held low reads 0 in every slot
/// and passes any select by the search: a read that comes back all 00h looks at two read
/// slots after a reset, which no button drives, and throws stoppedanswering when they read
/// 0 too. A line that goes low in the middle of a read cannot be told from zeros there.
class PagedMemory {
 public:
  virtual ~PagedMemory() = default;
  /// The memory's size in bytes.
  virtual std::size_t size() const = 0;

  /// Fills `into` from `offset` on with one select and one read command, across pages, at
  /// overdrive speed where the bus switches to it. Throws badargument for a range past the
  /// end (before any slot), notfound when the button does not answer, stoppedanswering
  /// when it leaves during the read or does not answer its commands, ended after its
  /// session; `into` is left as it was on every failure. A failure of the bus master
  /// itself in the middle (an echo the serial line garbled or lost, a slot the adapter did
  /// not end in time) is never given out as bytes: the read runs again from a fresh select,
  /// up to 2 more times, and then throws stoppedanswering naming the master. `progress`
  /// hears of each 256 bytes read (again from the start when the read runs again).
  void read(std::size_t offset, std::span<std::uint8_t> into, const Progress& progress = {});
  /// The `length` bytes from `offset` on, as above.
  std::vector<std::uint8_t> read(std::size_t offset, std::size_t length, const Progress& progress = {});
  /// Writes `data` from `offset` on, page by page through the scratchpad: each page's
  /// scratchpad is checked before its copy and the page read back after it. The whole
  /// range is checked first (badargument, nothing written). A failure in the middle
  /// throws with a message that says how many bytes from `offset` were written and
  /// verified: those stay written, the page it failed on holds either its old bytes or
  /// the new ones, and nothing after it was touched. `progress` hears of each page.
  void write(std::size_t offset, std::span<const std::uint8_t> data, const Progress& progress = {});
  /// Whether the last operation ran at overdrive speed.
  bool overdrive() const { return overdrive_; }

 protected:
  /// Only the typed handles are paged memories.
  PagedMemory() = default;
  /// Copied with the handle that holds it.
  PagedMemory(const PagedMemory&) = default;
  /// Assigned with the handle that holds it.
  PagedMemory& operator=(const PagedMemory&) = default;
  /// The button the ranges are on.
  virtual detail::Handle& button() = 0;
  /// Whether the last operation ran at overdrive speed; the handle's page calls set it too.
  bool overdrive_ = false;
};

/// A bit of the register page by its name on the register screen: the status byte 200h
/// (the first eight), then the control byte 201h, bit 7 first in each.
enum class Bit {
  xxx7,  ///< 200h bit 7, "don't care"; kept as written
  xxx6,  ///< 200h bit 6, "don't care"; kept as written
  cce,   ///< 200h bit 5, CCE
  ete,   ///< 200h bit 4, ETE
  rte,   ///< 200h bit 3, RTE
  ccf,   ///< 200h bit 2, the cycle counter alarm flag; the button's own, read only
  etf,   ///< 200h bit 1, the elapsed timer alarm flag; the button's own, read only
  rtf,   ///< 200h bit 0, the real-time clock alarm flag; the button's own, read only
  dsl,   ///< 201h bit 7, delay select
  stp,   ///< 201h bit 6, STP ("STRT" on the register screen)
  man,   ///< 201h bit 5, MAN ("AUTO" on the register screen)
  osc,   ///< 201h bit 4, the oscillator: the clock runs while it is on
  ro,    ///< 201h bit 3, read only
  wpc,   ///< 201h bit 2, write-protect the cycle counter: permanent once set
  wpe,   ///< 201h bit 1, write-protect the elapsed timer: permanent once set
  wpr,   ///< 201h bit 0, write-protect the real-time clock: permanent once set
};
/// The bit's name in capitals, as zeb and the register screen print it: "OSC", "WPR",
/// "XXX7", ... Here and wherever a Bit is taken, a value that is none of the sixteen (cast
/// from a number) throws badargument.
std::string_view bitname(Bit bit);
/// The bit that bitname gives `name` for, in any case ("osc", "Osc"), or nothing.
std::optional<Bit> findbit(std::string_view name);
/// The sixteen bits in register order, 200h bit 7 first.
inline constexpr std::array<Bit, 16> allbits = {Bit::xxx7, Bit::xxx6, Bit::cce, Bit::ete, Bit::rte, Bit::ccf,
                                                Bit::etf,  Bit::rtf,  Bit::dsl, Bit::stp, Bit::man, Bit::osc,
                                                Bit::ro,   Bit::wpc,  Bit::wpe, Bit::wpr};

/// The clock-memory button's register page (page 16, 200h-21Fh) as a value.
class RegisterPage {
 public:
  /// A page of 32 zero bytes: every count 0 (1970-01-01 for the times), every bit off.
  RegisterPage() = default;
  /// The page as 32 bytes read from 200h on; nothing is checked.
  explicit RegisterPage(const Page& bytes) : bytes_(bytes) {}
  /// The 32 bytes, those not interpreted included, which a write-back keeps as read.
  const Page& bytes() const { return bytes_; }

  /// The real-time clock, 203h-206h: seconds since 1970, least significant byte first.
  std::chrono::sys_seconds clock() const;
  /// The real-time clock alarm, 211h-214h, as a time.
  std::chrono::sys_seconds clockalarm() const;
  /// The elapsed timer, 208h-20Bh, a count of seconds.
  std::chrono::seconds timer() const;
  /// The elapsed timer alarm, 216h-219h, a count of seconds.
  std::chrono::seconds timeralarm() const;
  /// The cycle counter, 20Ch-20Fh.
  std::uint32_t cycles() const;
  /// The cycle counter alarm, 21Ah-21Dh.
  std::uint32_t cyclesalarm() const;
  /// Whether one of the sixteen status and control bits is on.
  bool bit(Bit bit) const;

  /// @name Setters
  /// They change this value only; ClockButton::writeregisters writes it to a button. A
  /// time or count of seconds must fit the field's 32 bits (0 to 4294967295 seconds, from
  /// 1970 for the times): badargument otherwise, and the page is left as it was.
  ///@{

  /// Puts `time` into the real-time clock field (203h-206h).
  void setclock(std::chrono::sys_seconds time);
  /// Puts `time` into the real-time clock alarm (211h-214h).
  void setclockalarm(std::chrono::sys_seconds time);
  /// Puts `elapsed` into the elapsed timer (208h-20Bh).
  void settimer(std::chrono::seconds elapsed);
  /// Puts `elapsed` into the elapsed timer alarm (216h-219h).
  void settimeralarm(std::chrono::seconds elapsed);
  /// Puts `count` into the cycle counter (20Ch-20Fh).
  void setcycles(std::uint32_t count);
  /// Puts `count` into the cycle counter alarm (21Ah-21Dh).
  void setcyclesalarm(std::uint32_t count);
  /// Turns a bit on or off; badargument for the alarm flags (RTF, ETF, CCF), which are the
  /// button's own and do not take writes.
  void setbit(Bit bit, bool on);
  ///@}

 private:
  Page bytes_{};
};

/// Asks writeregisters to set write-protect bits, which no write can clear again.
struct ConfirmPermanent {
  /// Explicit, so that only the named confirmpermanent is passed, never a bare {}.
  explicit ConfirmPermanent() = default;
};
/// Pass as writeregisters(page, zebkit::confirmpermanent).
inline constexpr ConfirmPermanent confirmpermanent{};

/// A KT6208 or KT6241: 16 memory pages and the register page with its clock. As
/// PagedMemory, its 512 bytes of memory pages 0 to 15 (not the register page).
///
/// Every operation selects the button afresh and throws notfound when it does not answer,
/// stoppedanswering when it stops in the middle, badargument for a page or subkey out of
/// range, and ended once its session has ended; a write also readbackdiffers.
class ClockButton : public PagedMemory {
 public:
  /// A handle on the button with `rom` on the session's port; it holds on to the session's
  /// state, not to `session` itself. Throws wrongfamily for a ROM of another family,
  /// noadapter for a port without an adapter, ended for an ended session.
  ClockButton(Session& session, const Rom& rom);
  /// The button's ROM data.
  const Rom& rom() const { return button_.rom; }

  /// Memory page 0 to 15 (16 is the register page, read as bytes).
  Page readpage(int page);
  /// The real-time clock alone, read without the status byte: unlike registers(), it
  /// leaves the alarm flags as they are, so a reader that only looks changes nothing.
  std::chrono::sys_seconds readclock();
  /// Page 0 to 15 through the scratchpad and a copy, verified by reading back.
  void writepage(int page, std::span<const std::uint8_t, 32> data);
  /// The register page as it stands.
  RegisterPage registers();
  /// Writes the register page back (three authorised copies) and reads it back; throws
  /// badargument when it would set WPR, WPE or WPC, which are permanent.
  void writeregisters(const RegisterPage& page);
  /// The same, allowing write-protect bits to be set for good.
  void writeregisters(const RegisterPage& page, ConfirmPermanent);
  /// Sets the real-time clock and starts the oscillator.
  void setclock(std::chrono::sys_seconds time);
  /// 512: memory pages 0 to 15, the register page not among them.
  std::size_t size() const override;

 private:
  detail::Handle& button() override { return button_; }
  void writeback(const RegisterPage& page);
  detail::Handle button_;
};

/// One subkey's ID field and secure data, as read.
struct Subkey {
  std::array<std::uint8_t, 8> id;     ///< the ID field
  std::array<std::uint8_t, 48> data;  ///< the secure data
};

/// A KT5102 or KT5137: three subkeys behind passwords, and a 64-byte scratchpad.
///
/// A wrong password cannot be detected: the button answers it with random bytes
/// instead of the secure data, and nothing on the bus tells the two apart.
///
/// Every operation selects the button afresh and throws notfound when it does not answer,
/// stoppedanswering when it stops in the middle, badargument for a page or subkey out of
/// range, and ended once its session has ended; a write also readbackdiffers.
class SubkeyButton {
 public:
  /// A handle on the button with `rom` on the session's port; it holds on to the session's
  /// state, not to `session` itself. Throws wrongfamily for a ROM of another family,
  /// noadapter for a port without an adapter, ended for an ended session.
  SubkeyButton(Session& session, const Rom& rom);
  /// The button's ROM data.
  const Rom& rom() const { return button_.rom; }

  /// Subkey 0 to 2 under `password`; with a wrong one the data are random bytes.
  Subkey readsubkey(int subkey, std::span<const std::uint8_t, 8> password);
  /// Gives subkey 0 to 2 a new ID and password, then writes its secure data, and reads
  /// it back with the new password. The old password is not needed: the button erases
  /// the old data when the password changes.
  void writesubkey(int subkey, std::span<const std::uint8_t, 8> id, std::span<const std::uint8_t, 8> password,
                   std::span<const std::uint8_t, 48> data);
  /// The 64-byte scratchpad.
  std::array<std::uint8_t, 64> readscratchpad();

 private:
  detail::Handle button_;
};

/// A family 0Ch 64-kbit memory button: 256 pages of 32 bytes, 8192 bytes as
/// PagedMemory. Each operation runs at overdrive speed when the bus switches to it, at
/// normal speed otherwise.
///
/// Every operation selects the button afresh and throws notfound when it does not answer,
/// stoppedanswering when it stops in the middle, badargument for a page or subkey out of
/// range, and ended once its session has ended; a write also readbackdiffers.
class MemoryButton : public PagedMemory {
 public:
  /// A handle on the button with `rom` on the session's port; it holds on to the session's
  /// state, not to `session` itself. Throws wrongfamily for a ROM of another family,
  /// noadapter for a port without an adapter, ended for an ended session.
  MemoryButton(Session& session, const Rom& rom);
  /// The button's ROM data.
  const Rom& rom() const { return button_.rom; }

  /// Page 0 to 255.
  Page readpage(int page);
  /// Page 0 to 255 through the scratchpad and a copy, verified by reading back.
  void writepage(int page, std::span<const std::uint8_t, 32> data);
  /// 8192: pages 0 to 255.
  std::size_t size() const override;

 private:
  detail::Handle& button() override { return button_; }
  detail::Handle button_;
};

}  // namespace zebkit
