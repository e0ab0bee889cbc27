// SPDX-License-Identifier: MIT
#include "operations.h"

#include <cstdio>

#include "vocabulary/hex.h"
#include "zebkit/json.h"

namespace web {

using namespace std::chrono;
using zebkit::Error;
using zebkit::ErrorKind;

namespace {

Error bad(const std::string& message) { return Error(ErrorKind::badargument, message); }

// readhex reports trouble through `fault`, not by throwing here, so the kind is tested before the
// bytes are handed on. `what` is the field name as the message shows it, quotes included.
std::vector<std::uint8_t> fromhex(const std::string& text, const std::string& what) {
  vocabulary::HexFault fault;
  std::vector<std::uint8_t> bytes = vocabulary::readhex(text, fault);
  if (fault.kind != vocabulary::HexFault::Kind::none) throw bad(what + " is not hex digits");
  return bytes;
}

// A field of `size` bytes from {"hex": ...} or {"text": ...} (zero-padded), as zeb takes them.
std::vector<std::uint8_t> field(const nlohmann::json& request, const std::string& name, std::size_t size, bool exact) {
  // The type is tested before get<std::string>(), so a wrong one ends as badargument with the
  // field's name, not as an exception of the JSON library.
  const auto found = request.find(name);
  if (found == request.end() || !found->is_string()) throw bad("\"" + name + "\" is missing or not a string");
  std::vector<std::uint8_t> bytes;
  const std::string text = found->get<std::string>();
  const bool ashex = request.value(name + "_hex", false);
  if (ashex) bytes = fromhex(text, "\"" + name + "\"");
  else bytes.assign(text.begin(), text.end());
  // Too long is refused in both forms, but too short only for hex with `exact`. For a 32-byte
  // page, the text "abc" passes and gets 29 zero bytes, while the hex "616263" is refused because
  // it gives 3 bytes, not 32.
  if (bytes.size() > size || (exact && ashex && bytes.size() != size))
    throw bad("\"" + name + "\" is " + std::to_string(bytes.size()) + " bytes; it holds " + std::to_string(size));
  // From here the length is exactly `size`. write() relies on that when it makes fixed-size spans
  // over the result.
  bytes.resize(size, 0);
  return bytes;
}

int number(const nlohmann::json& request, const std::string& name, int least, int most) {
  const auto found = request.find(name);
  if (found == request.end() || !found->is_number_integer()) throw bad("\"" + name + "\" is missing or not a whole number");
  // Read as 64 bits and compared before narrowing: 4294967296 cast straight to int could become 0
  // and pass for page 0. Both bounds are inclusive.
  const auto value = found->get<std::int64_t>();
  if (value < least || value > most)
    throw bad("\"" + name + "\" must be from " + std::to_string(least) + " to " + std::to_string(most));
  return static_cast<int>(value);
}

std::uint32_t count32(const nlohmann::json& value, const std::string& name) {
  // The JSON parser stores whole numbers without a minus sign as unsigned, so -1, 1.0 and "5" fail
  // the first test. The value is compared as 64 bits, so 4294967296 is refused and does not wrap
  // to 0.
  if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 0xFFFFFFFFull)
    throw bad("\"" + name + "\" must be a whole number from 0 to 4294967295");
  return static_cast<std::uint32_t>(value.get<std::uint64_t>());
}

std::string op(const nlohmann::json& request) {
  // Later code looks fields up by name, which needs an object; a body such as [1] or 7 is valid
  // JSON and stops here.
  if (!request.is_object()) throw bad("a write is a JSON object with \"op\"");
  const auto found = request.find("op");
  if (found == request.end() || !found->is_string()) throw bad("a write names its \"op\": page, clock, registers or subkey");
  return found->get<std::string>();
}

// The caller decides `fits`; this only words the refusal. Call it before opening a session, so
// that a request for the wrong kind of button costs no bus time.
void wantfamily(const zebkit::Rom& rom, bool fits, const std::string& what) {
  if (!fits) throw Error(ErrorKind::wrongfamily, rom.text() + " is a " + rom.familyname() + ", which has no " + what);
}

bool haspages(const zebkit::Rom& rom) {
  return rom.family() == zebkit::familymemory64k || zebkit::isclockfamily(rom.family());
}

}  // namespace

std::string hex(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (const std::uint8_t byte : bytes) {
    // Two digits and the terminating zero that snprintf writes. The zero in %02X keeps the width
    // fixed, so 0x0A gives "0A" and the text is twice as long as the bytes.
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", byte);
    text += digits;
  }
  return text;
}

nlohmann::json readbutton(zebkit::Bus& bus, int port, const zebkit::Rom& rom) {
  nlohmann::json json = zebkit::buttonjson(rom);
  json["port"] = port;
  // The one session is kept until the function returns, so the parts of the answer are read
  // without giving up the port in between.
  zebkit::Session session = bus.session(port);
  // Serves both kinds of button with pages through their common base. It reads the memory in one
  // go and cuts it up afterwards: 64 bytes would give two strings of 64 digits. subspan(at, 32)
  // needs 32 bytes left at each step, so the size must be a multiple of 32.
  const auto pages = [&](zebkit::PagedMemory& memory) {
    const std::vector<std::uint8_t> bytes = memory.read(0, memory.size());
    nlohmann::json list = nlohmann::json::array();
    for (std::size_t at = 0; at < bytes.size(); at += 32) list.push_back(hex(std::span(bytes).subspan(at, 32)));
    return list;
  };
  if (rom.family() == zebkit::familymemory64k) {
    zebkit::MemoryButton memory(session, rom);
    json["pages"] = pages(memory);
  } else if (zebkit::isclockfamily(rom.family())) {
    zebkit::ClockButton clock(session, rom);
    json["pages"] = pages(clock);
    json["clock"] = zebkit::registersjson(clock.registers());
  } else if (zebkit::issubkeyfamily(rom.family())) {
    // A subkey's ID answers any password; only its data are kept from a wrong one.
    zebkit::SubkeyButton subkeys(session, rom);
    const std::array<std::uint8_t, 8> none{};
    nlohmann::json ids = nlohmann::json::array();
    // Just the ID is taken from what is read; the data do not go into the answer.
    for (int subkey = 0; subkey < 3; ++subkey) ids.push_back(hex(subkeys.readsubkey(subkey, none).id));
    json["subkeys"] = ids;
  } else if (!session.present(rom)) {
    throw Error(ErrorKind::notfound, rom.text() + " does not answer on port " + std::to_string(port));
  }
  return json;
}

nlohmann::json readclock(zebkit::Bus& bus, int port, const zebkit::Rom& rom) {
  // The family is checked before the session opens, as ClockButton is meant for clock families
  // alone.
  wantfamily(rom, zebkit::isclockfamily(rom.family()), "clock");
  zebkit::Session session = bus.session(port);
  return {{"rom", rom.text()}, {"clock", zebkit::timetext(zebkit::ClockButton(session, rom).readclock())}};
}

// Returns nothing when the request can run and throws zebkit::Error at the first thing wrong. The
// results of number(), field() and count32() are dropped on purpose: they are called for their
// checks, and write() converts the values again.
void checkwrite(const zebkit::Rom& rom, const nlohmann::json& request) {
  const std::string what = op(request);
  if (what == "page") {
    wantfamily(rom, haspages(rom), "memory pages");
    // The highest page depends on the family: 255 for the 64K memory, 15 for the clock buttons,
    // which are the only other ones haspages() lets through.
    number(request, "page", 0, rom.family() == zebkit::familymemory64k ? 255 : 15);
    field(request, "data", 32, true);
  } else if (what == "clock") {
    wantfamily(rom, zebkit::isclockfamily(rom.family()), "clock");
    // "time" may be left out or be the word "host", and both mean the server's own time; anything
    // else must be a 32-bit count of seconds. contains() comes first because operator[] on a const
    // object must not be given a key that is absent.
    if (request.contains("time") && !(request["time"].is_string() && request["time"] == "host")) count32(request["time"], "time");
  } else if (what == "registers") {
    wantfamily(rom, zebkit::isclockfamily(rom.family()), "register page");
    for (const char* name : {"clock_alarm", "timer_alarm", "cycles_alarm"})
      if (request.contains(name)) count32(request[name], name);
    if (request.contains("bits")) {
      if (!request["bits"].is_object()) throw bad("\"bits\" is an object of bit names and true or false");
      for (const auto& [name, value] : request["bits"].items()) {
        // findbit() gives an empty result for an unknown name. Refusing it here is what lets
        // write() dereference the same lookup without a test.
        const auto bit = zebkit::findbit(name);
        if (!bit) throw bad("no bit is named \"" + name.substr(0, 16) + "\"");
        if (!value.is_boolean()) throw bad("bit " + name + " must be true or false");
        if (*bit == zebkit::Bit::rtf || *bit == zebkit::Bit::etf || *bit == zebkit::Bit::ccf)
          throw bad("bit " + std::string(zebkit::bitname(*bit)) + " is the button's own and takes no write");
      }
    }
  } else if (what == "subkey") {
    wantfamily(rom, zebkit::issubkeyfamily(rom.family()), "subkeys");
    number(request, "subkey", 0, 2);
    field(request, "password", 8, false);
    // A missing action becomes "", which is neither read nor write and so is refused below. After
    // this check describe() and write() can read request["action"] directly.
    const std::string action = request.value("action", "");
    if (action == "write") {
      field(request, "id", 8, false);
      field(request, "data", 48, false);
    } else if (action != "read") {
      throw bad("a subkey's \"action\" is read or write");
    }
  } else {
    throw bad("no write is named \"" + what.substr(0, 16) + "\" (page, clock, registers, subkey)");
  }
}

std::string describe(const nlohmann::json& request) {
  // Needs a request that checkwrite() has passed: the fields are read without tests, and whatever
  // is not one of the first three ops is taken for a subkey.
  const std::string what = op(request);
  if (what == "page") return "page " + std::to_string(request["page"].get<int>()) + " write";
  if (what == "clock") return "clock set";
  if (what == "registers") return "register write";
  return "subkey " + std::to_string(request["subkey"].get<int>()) + " " + request["action"].get<std::string>();
}

nlohmann::json write(zebkit::Bus& bus, int port, const zebkit::Rom& rom, const nlohmann::json& request, sys_seconds now) {
  // Repeats the check for callers that did not make it, before the session is opened. The plain
  // lookups further down depend on it.
  checkwrite(rom, request);
  const std::string what = op(request);
  zebkit::Session session = bus.session(port);
  nlohmann::json done = {{"rom", rom.text()}, {"port", port}, {"op", what}};
  if (what == "page") {
    const int page = request["page"].get<int>();
    const std::vector<std::uint8_t> bytes = field(request, "data", 32, true);
    const std::span<const std::uint8_t, 32> data(bytes.data(), 32);
    // writepage reads the page back and throws readbackdiffers when it does not hold them.
    if (rom.family() == zebkit::familymemory64k) zebkit::MemoryButton(session, rom).writepage(page, data);
    else zebkit::ClockButton(session, rom).writepage(page, data);
    done["page"] = page;
    done["data"] = hex(bytes);
  } else if (what == "clock") {
    // Stays at `now` when "time" is absent or "host". A number replaces it as seconds since 1970,
    // so 86400 sets 1970-01-02 00:00:00 UTC.
    sys_seconds time = now;
    if (request.contains("time") && request["time"].is_number()) time = sys_seconds(seconds(count32(request["time"], "time")));
    zebkit::ClockButton clock(session, rom);
    clock.setclock(time);
    done["clock"] = zebkit::registersjson(clock.registers());
  } else if (what == "registers") {
    zebkit::ClockButton clock(session, rom);
    // Read, change, write back: the whole page is written, so it starts from what the button holds
    // now, and fields the request does not name keep the values just read.
    zebkit::RegisterPage page = clock.registers();
    if (request.contains("clock_alarm")) page.setclockalarm(sys_seconds(seconds(count32(request["clock_alarm"], "clock_alarm"))));
    if (request.contains("timer_alarm")) page.settimeralarm(seconds(count32(request["timer_alarm"], "timer_alarm")));
    if (request.contains("cycles_alarm")) page.setcyclesalarm(count32(request["cycles_alarm"], "cycles_alarm"));
    if (request.contains("bits"))
      for (const auto& [name, value] : request["bits"].items()) page.setbit(*zebkit::findbit(name), value.get<bool>());
    // Write protection is for good: only with the same explicit word zeb asks for.
    if (request.value("confirm", "") == "permanent") clock.writeregisters(page, zebkit::confirmpermanent);
    else clock.writeregisters(page);
    // Read again from the button, so the reply shows its state after the write and not the page
    // that was sent.
    done["clock"] = zebkit::registersjson(clock.registers());
  } else {
    zebkit::SubkeyButton subkeys(session, rom);
    const int subkey = request["subkey"].get<int>();
    std::vector<std::uint8_t> password = field(request, "password", 8, false);
    const std::span<const std::uint8_t, 8> secret(password.data(), 8);
    done["subkey"] = subkey;
    if (request["action"] == "write") {
      const std::vector<std::uint8_t> id = field(request, "id", 8, false);
      const std::vector<std::uint8_t> data = field(request, "data", 48, false);
      subkeys.writesubkey(subkey, std::span<const std::uint8_t, 8>(id.data(), 8), secret,
                          std::span<const std::uint8_t, 48>(data.data(), 48));
      // The ID is given as stored, padding included: the text "AB" comes back as 4142000000000000.
      // The data are not repeated in the reply to a write.
      done["id"] = hex(id);
    } else {
      const zebkit::Subkey read = subkeys.readsubkey(subkey, secret);
      done["id"] = hex(read.id);
      done["data"] = hex(read.data);
    }
    std::fill(password.begin(), password.end(), 0);
  }
  return done;
}

}  // namespace web
