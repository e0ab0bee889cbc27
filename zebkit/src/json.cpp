// SPDX-License-Identifier: MIT
#include "zebkit/json.h"

#include "vocabulary/hex.h"

namespace zebkit {

// Turns events, ROMs, errors and register pages into JSON. The first three only unpack their
// argument and hand the pieces to the vocabulary functions, while a register page is laid out here
// field by field, with the named bits in an object of their own and the raw bytes as hex text.
nlohmann::json eventjson(const Event& event) {
  return vocabulary::eventjson(eventname(event.kind), event.time, event.port, event.rom.bytes());
}

nlohmann::json buttonjson(const Rom& rom) { return vocabulary::buttonjson(rom.bytes()); }

nlohmann::json errorjson(const Error& error) { return vocabulary::errorjson(kindname(error.kind()), error.what()); }

nlohmann::json registersjson(const RegisterPage& page) {
  // Starting from an explicit object matters, since a default json value is null until something
  // is put in.
  nlohmann::json bits = nlohmann::json::object();
  for (const Bit bit : allbits) bits[std::string(bitname(bit))] = page.bit(bit);
  return {{"clock", timetext(page.clock())},
          {"clock_alarm", timetext(page.clockalarm())},
          {"timer", page.timer().count()},
          {"timer_alarm", page.timeralarm().count()},
          {"cycles", page.cycles()},
          {"cycles_alarm", page.cyclesalarm()},
          {"bits", bits},
          {"registers", vocabulary::hextext(page.bytes())}};
}

}  // namespace zebkit
