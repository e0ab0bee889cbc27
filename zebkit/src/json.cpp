// SPDX-License-Identifier: MIT
#include "zebkit/json.h"

namespace zebkit {

nlohmann::json eventjson(const Event& event) {
  return vocabulary::eventjson(eventname(event.kind), event.time, event.port, event.rom.bytes());
}

nlohmann::json buttonjson(const Rom& rom) { return vocabulary::buttonjson(rom.bytes()); }

nlohmann::json errorjson(const Error& error) { return vocabulary::errorjson(kindname(error.kind()), error.what()); }

}  // namespace zebkit
