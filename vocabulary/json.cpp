// SPDX-License-Identifier: MIT
#include "vocabulary/json.h"

#include "vocabulary/families.h"
#include "vocabulary/rom.h"

namespace vocabulary {

using namespace std::chrono;

nlohmann::json modeljson(std::uint8_t family) {
  const char* name = modelname(family);
  return name != nullptr ? nlohmann::json(name) : nlohmann::json(nullptr);
}

nlohmann::json buttonjson(const buslink::RomData& rom) {
  const std::string text = romtext(rom);
  return {{"rom", text},
          {"family", text.substr(0, 2)},
          {"model", modeljson(rom[0])},
          {"serial", text.substr(3, 17)},
          {"check", text.substr(21)},
          {"check_valid", crc8(std::span(rom.data(), 7)) == rom[7]}};
}

nlohmann::json eventjson(std::string_view event, system_clock::time_point time, int port,
                         const buslink::RomData& rom) {
  return {{"event", event}, {"time", timetext(time)}, {"port", port}, {"rom", romtext(rom)}, {"model", modeljson(rom[0])}};
}

std::optional<EventFields> parseevent(const nlohmann::json& event) {
  if (!event.is_object()) return std::nullopt;
  const auto kind = event.find("event"), time = event.find("time"), port = event.find("port"), rom = event.find("rom");
  if (kind == event.end() || time == event.end() || port == event.end() || rom == event.end()) return std::nullopt;
  if (!kind->is_string() || !time->is_string() || !port->is_number_integer() || !rom->is_string()) return std::nullopt;
  const auto when = parsetime(time->get_ref<const std::string&>());
  const auto bytes = parserom(rom->get_ref<const std::string&>());
  if (!when || !bytes) return std::nullopt;
  return EventFields{kind->get<std::string>(), *when, port->get<int>(), *bytes};
}

nlohmann::json errorjson(std::string_view kind, std::string_view message) {
  return {{"kind", kind}, {"message", message}};
}

}  // namespace vocabulary
