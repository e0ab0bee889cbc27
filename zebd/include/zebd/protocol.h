// SPDX-License-Identifier: MIT
// The server's side of the protocol: one JSON object a line each way. Requests are
// checked here in full, so the code that runs them on the bus never sees a bad one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "vocabulary/hex.h"

namespace zebd {

// Raised with every change a client could notice; sent in the greeting. 2: an error is the
// object every face prints, {"kind", "message"}, and times are RFC 3339 text.
inline constexpr int protocolversion = 2;
// A longer line is refused unread, so one client cannot make the server hold its memory.
inline constexpr std::size_t longestrequest = 64 * 1024;
// A lease ends by itself after at most this long, so a stuck client frees its port.
inline constexpr std::int64_t longestleasems = 60'000;
// Words a zebsim command line may have.
inline constexpr std::size_t mostwords = 256;
// Pages one read may take: all 256 of a 64-kbit button.
inline constexpr int mostpages = 256;
// Bytes a raw sequence may send, and read: more than any command set of the bus needs.
inline constexpr std::size_t mostsequencebytes = 1024;
// Bytes one range read or write may take: all of a 64-kbit button.
inline constexpr int mostrangebytes = 8192;

enum class Op {
  survey,          // the ports and their buttons, in search order
  read,            // pages of a memory or clock button
  write,           // one page, through the scratchpad, read back
  registers,       // a clock button's register page
  writeregisters,  // the register page written back and read back
  setclock,        // a clock button's clock, oscillator on
  readsubkey,      // a subkey under its password
  writesubkey,     // a subkey's new ID, password and secure data
  lease,           // a port for this client alone for a while
  release,         // a lease given back
  subscribe,       // arrived and left events from now on
  unsubscribe,     // no more events
  port,            // one call on a leased port's master: open, close, reset, a slot, a byte, ...
  zebsim,          // a zebsim command line carried out on the served simulated bus
  sequence,        // a raw sequence: reset, a button selected, bytes sent, bytes read
  ports,           // which ports have an adapter
  locate,          // the port a button answers on
  present,         // whether a button answers a select on a port
  readrange,       // bytes of a memory or clock button's memory, one read command
  writerange,      // bytes written page by page through the scratchpad, read back
  readclock,       // a clock button's real-time clock alone
  readscratchpad,  // a subkey button's scratchpad
};

// The ops a client may send, in the greeting: one that a server lacks goes by the ports.
nlohmann::json opsjson();

// The calls of Op::port, as the library makes them on a master.
enum class PortCall { open, close, reset, bit, byte, search, speed, select };

// "survey", "writepage", ...: the op's name in the protocol.
std::string_view opname(Op op);

// A request as checked: the fields its op takes, the others left at their defaults.
struct Request {
  nlohmann::json id;  // echoed in the reply: any JSON value the client chose, null when none
  Op op = Op::survey;
  int port = 0;                      // 0: any (survey), or found by a survey (buttons)
  std::optional<std::array<std::uint8_t, 8>> rom;
  int page = 0;
  int offset = 0;                    // readrange, writerange: the first byte
  int length = 0;                    // readrange: bytes to read
  int count = 1;                     // pages a read takes; bytes a sequence reads
  std::vector<std::uint8_t> data;    // 32 bytes for write and writeregisters, 48 for writesubkey;
                                     // what a sequence sends or a range write writes
  int subkey = 0;
  std::array<std::uint8_t, 8> idfield{};  // writesubkey: the new ID field
  std::array<std::uint8_t, 8> password{};
  bool permanent = false;            // writeregisters may set write-protect bits
  std::int64_t time = 0;             // setclock: seconds since 1970
  std::int64_t ms = 0;               // lease: how long
  PortCall call = PortCall::open;    // port: which call
  int value = 0;                     // port: the bit, byte or preferred direction sent
  bool overdrive = false;            // port speed: the speed asked for
  bool strict = false;               // port select: each bit answered by a button that has it
  std::vector<std::string> args;     // zebsim: the command line, without the program's name
};

// Why a line is not a request, with the id when the line had one.
struct Refusal {
  nlohmann::json id;
  std::string error;    // "malformed", "unknownop", "badargument"
  std::string message;  // one line naming the field
};

// Parses and checks one line (without its newline).
std::variant<Request, Refusal> parserequest(std::string_view line);

// {"id": ID, "ok": false, "error": {"kind": KIND, "message": MESSAGE}}
nlohmann::json errorreply(const nlohmann::json& id, std::string_view kind, std::string_view message);
// {"id": ID, "ok": true} and the fields of `result`.
nlohmann::json okreply(const nlohmann::json& id, nlohmann::json result = nlohmann::json::object());
// The greeting a client gets on connecting.
nlohmann::json greeting(std::string_view version);

// Upper-case hex digits, two a byte, no spaces.
using vocabulary::hextext;

}  // namespace zebd
