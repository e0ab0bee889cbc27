// SPDX-License-Identifier: MIT
#include "zebd/protocol.h"

#include <limits>

#include "vocabulary/hex.h"
#include "vocabulary/json.h"
#include "vocabulary/text.h"

namespace zebd {

namespace {

using nlohmann::json;

struct Bad {
  std::string error;
  std::string message;
};

[[noreturn]] void bad(std::string message) { throw Bad{"badargument", std::move(message)}; }

const json& field(const json& request, const char* name) {
  const auto found = request.find(name);
  if (found == request.end()) bad(std::string("\"") + name + "\" is missing");
  return *found;
}

std::int64_t integer(const json& request, const char* name, std::int64_t low, std::int64_t high) {
  const json& value = field(request, name);
  if (!value.is_number_integer()) bad(std::string("\"") + name + "\" is not a whole number");
  // An unsigned value past the signed range is out of range, not a negative one.
  if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(high))
    bad(std::string("\"") + name + "\" is out of range " + std::to_string(low) + " to " + std::to_string(high));
  const std::int64_t number = value.get<std::int64_t>();
  if (number < low || number > high)
    bad(std::string("\"") + name + "\" is out of range " + std::to_string(low) + " to " + std::to_string(high));
  return number;
}

std::int64_t optionalinteger(const json& request, const char* name, std::int64_t low, std::int64_t high,
                             std::int64_t otherwise) {
  return request.contains(name) ? integer(request, name, low, high) : otherwise;
}

// Hex digits, spaces between bytes allowed; exactly `count` bytes, or up to it when `upto`.
std::vector<std::uint8_t> hexbytes(const json& request, const char* name, std::size_t count, bool upto) {
  const json& value = field(request, name);
  if (!value.is_string()) bad(std::string("\"") + name + "\" is not a string of hex digits");
  const std::string& text = value.get_ref<const std::string&>();
  vocabulary::HexFault fault;
  const std::vector<std::uint8_t> bytes = vocabulary::readhex(text, fault);
  if (fault.kind == vocabulary::HexFault::Kind::notdigit)
    bad(std::string("\"") + name + "\" holds a character that is not a hex digit");
  if (fault.kind == vocabulary::HexFault::Kind::odd) bad(std::string("\"") + name + "\" has an odd number of hex digits");
  if (bytes.size() > count) bad(std::string("\"") + name + "\" has more than " + vocabulary::bytecount(count));
  if (!upto && bytes.size() != count)
    bad(std::string("\"") + name + "\" has " + vocabulary::bytecount(bytes.size()) + ", not " + std::to_string(count));
  return bytes;
}

template <std::size_t N>
std::array<std::uint8_t, N> fixedbytes(const json& request, const char* name) {
  const std::vector<std::uint8_t> bytes = hexbytes(request, name, N, false);
  std::array<std::uint8_t, N> fixed{};
  std::copy(bytes.begin(), bytes.end(), fixed.begin());
  return fixed;
}

struct OpName {
  Op op;
  std::string_view name;
};
constexpr OpName opnames[] = {
    {Op::survey, "survey"},
    {Op::read, "read"},
    {Op::write, "write"},
    {Op::registers, "registers"},
    {Op::writeregisters, "writeregisters"},
    {Op::setclock, "setclock"},
    {Op::readsubkey, "readsubkey"},
    {Op::writesubkey, "writesubkey"},
    {Op::lease, "lease"},
    {Op::release, "release"},
    {Op::subscribe, "subscribe"},
    {Op::unsubscribe, "unsubscribe"},
    {Op::port, "port"},
    {Op::zebsim, "zebsim"},
    {Op::sequence, "sequence"},
    {Op::ports, "ports"},
    {Op::locate, "locate"},
    {Op::present, "present"},
    {Op::readrange, "readrange"},
    {Op::writerange, "writerange"},
    {Op::readclock, "readclock"},
    {Op::readscratchpad, "readscratchpad"},
};

struct CallName {
  PortCall call;
  std::string_view name;
};
constexpr CallName callnames[] = {
    {PortCall::open, "open"}, {PortCall::close, "close"},   {PortCall::reset, "reset"}, {PortCall::bit, "bit"},
    {PortCall::byte, "byte"}, {PortCall::search, "search"}, {PortCall::speed, "speed"}, {PortCall::select, "select"},
};

void portcall(const json& object, Request& request) {
  request.port = static_cast<int>(integer(object, "port", 1, 3));
  const json& call = field(object, "call");
  if (!call.is_string()) bad("\"call\" is not a string");
  bool known = false;
  for (const CallName& entry : callnames)
    if (entry.name == call.get_ref<const std::string&>()) {
      request.call = entry.call;
      known = true;
    }
  if (!known) bad("no port call \"" + call.get<std::string>().substr(0, 40) + "\"");
  switch (request.call) {
    case PortCall::bit:
      request.value = static_cast<int>(integer(object, "bit", 0, 1));
      break;
    case PortCall::byte:
      request.value = static_cast<int>(integer(object, "value", 0, 255));
      break;
    case PortCall::search:
      request.value = static_cast<int>(integer(object, "preferred", 0, 1));
      break;
    case PortCall::select: {
      request.rom = fixedbytes<8>(object, "rom");
      const json& strict = field(object, "strict");
      if (!strict.is_boolean()) bad("\"strict\" is not true or false");
      request.strict = strict.get<bool>();
      break;
    }
    case PortCall::speed: {
      const json& speed = field(object, "speed");
      if (speed != "normal" && speed != "overdrive") bad("\"speed\" is not normal or overdrive");
      request.overdrive = speed == "overdrive";
      break;
    }
    default:
      break;
  }
}

std::vector<std::string> words(const json& object, const char* name) {
  const json& list = field(object, name);
  if (!list.is_array()) bad(std::string("\"") + name + "\" is not a list of strings");
  if (list.size() > mostwords) bad(std::string("\"") + name + "\" has more than " + std::to_string(mostwords) + " words");
  std::vector<std::string> result;
  for (const json& word : list) {
    if (!word.is_string()) bad(std::string("\"") + name + "\" holds something that is not a string");
    const std::string& text = word.get_ref<const std::string&>();
    // A command line's words never hold one: it is not what a shell could have passed.
    if (text.find('\0') != std::string::npos) bad(std::string("\"") + name + "\" holds a NUL");
    result.push_back(text);
  }
  return result;
}

void button(const json& object, Request& request) {
  request.rom = fixedbytes<8>(object, "rom");
  request.port = static_cast<int>(optionalinteger(object, "port", 1, 3, 0));
}

}  // namespace

std::string_view opname(Op op) {
  for (const OpName& entry : opnames)
    if (entry.op == op) return entry.name;
  return "?";
}

std::variant<Request, Refusal> parserequest(std::string_view line) {
  const json object = json::parse(line, nullptr, false);
  if (object.is_discarded()) return Refusal{nullptr, "malformed", "the request is not JSON"};
  if (!object.is_object()) return Refusal{nullptr, "malformed", "the request is not a JSON object"};
  Request request;
  if (const auto id = object.find("id"); id != object.end()) {
    // Past 64 bits JSON's integers come in as floating point, and would go back rounded.
    if (id->is_number_float())
      return Refusal{nullptr, "malformed",
                     "\"id\" " + id->dump() + " is not a whole number of at most 64 bits; a reply could not carry it "
                     "back as sent (give a string or such a number)"};
    request.id = *id;
  }
  try {
    const auto op = object.find("op");
    if (op == object.end() || !op->is_string()) return Refusal{request.id, "malformed", "\"op\" is missing or not a string"};
    const std::string& name = op->get_ref<const std::string&>();
    bool known = false;
    for (const OpName& entry : opnames)
      if (entry.name == name) {
        request.op = entry.op;
        known = true;
      }
    if (!known) return Refusal{request.id, "unknownop", "no op \"" + name.substr(0, 40) + "\""};

    switch (request.op) {
      case Op::survey:
        request.port = static_cast<int>(optionalinteger(object, "port", 1, 3, 0));
        break;
      case Op::read:
        button(object, request);
        request.page = static_cast<int>(integer(object, "page", 0, mostpages - 1));
        request.count = static_cast<int>(optionalinteger(object, "count", 1, mostpages, 1));
        if (request.page + request.count > mostpages)
          bad("\"page\" and \"count\" run past page " + std::to_string(mostpages - 1));
        break;
      case Op::write:
        button(object, request);
        request.page = static_cast<int>(integer(object, "page", 0, mostpages - 1));
        request.data = hexbytes(object, "data", 32, true);
        request.data.resize(32);
        break;
      case Op::writeregisters:
        button(object, request);
        request.data = hexbytes(object, "registers", 32, false);
        if (const auto permanent = object.find("permanent"); permanent != object.end()) {
          if (!permanent->is_boolean()) bad("\"permanent\" is not true or false");
          request.permanent = permanent->get<bool>();
        }
        break;
      case Op::setclock:
        button(object, request);
        request.time = integer(object, "time", 0, std::numeric_limits<std::uint32_t>::max());
        break;
      case Op::readsubkey:
        button(object, request);
        request.subkey = static_cast<int>(integer(object, "subkey", 0, 2));
        request.password = fixedbytes<8>(object, "password");
        break;
      case Op::writesubkey:
        button(object, request);
        request.subkey = static_cast<int>(integer(object, "subkey", 0, 2));
        request.idfield = fixedbytes<8>(object, "idfield");
        request.password = fixedbytes<8>(object, "password");
        request.data = hexbytes(object, "data", 48, true);
        request.data.resize(48);
        break;
      case Op::lease:
        request.port = static_cast<int>(integer(object, "port", 1, 3));
        request.ms = integer(object, "ms", 1, longestleasems);
        break;
      case Op::release:
        request.port = static_cast<int>(integer(object, "port", 1, 3));
        break;
      case Op::port:
        portcall(object, request);
        break;
      case Op::zebsim:
        request.args = words(object, "args");
        break;
      case Op::sequence:
        request.port = static_cast<int>(integer(object, "port", 1, 3));
        request.rom = fixedbytes<8>(object, "rom");
        request.data = hexbytes(object, "send", mostsequencebytes, true);
        request.count = static_cast<int>(integer(object, "read", 0, mostsequencebytes));
        break;
      case Op::ports:
      case Op::subscribe:
      case Op::unsubscribe:
        break;
      case Op::locate:
      case Op::registers:
      case Op::readclock:
      case Op::readscratchpad:
        button(object, request);
        break;
      case Op::present:
        request.port = static_cast<int>(integer(object, "port", 1, 3));
        request.rom = fixedbytes<8>(object, "rom");
        break;
      case Op::readrange:
        button(object, request);
        request.offset = static_cast<int>(integer(object, "offset", 0, mostrangebytes - 1));
        request.length = static_cast<int>(integer(object, "length", 1, mostrangebytes));
        break;
      case Op::writerange:
        button(object, request);
        request.offset = static_cast<int>(integer(object, "offset", 0, mostrangebytes - 1));
        request.data = hexbytes(object, "data", mostrangebytes, true);
        if (request.data.empty()) bad("\"data\" is empty");
        break;
    }
  } catch (const Bad& refused) {
    return Refusal{request.id, refused.error, refused.message};
  }
  return request;
}

nlohmann::json errorreply(const nlohmann::json& id, std::string_view kind, std::string_view message) {
  return {{"id", id}, {"ok", false}, {"error", vocabulary::errorjson(kind, message)}};
}

nlohmann::json okreply(const nlohmann::json& id, nlohmann::json result) {
  result["id"] = id;
  result["ok"] = true;
  return result;
}

nlohmann::json opsjson() {
  json ops = json::array();
  for (const OpName& entry : opnames) ops.push_back(entry.name);
  return ops;
}

nlohmann::json greeting(std::string_view version) {
  return {{"server", "zebd"}, {"protocol", protocolversion}, {"version", version}, {"ops", opsjson()}};
}

}  // namespace zebd
