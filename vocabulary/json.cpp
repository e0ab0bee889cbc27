// SPDX-License-Identifier: MIT
#include "vocabulary/json.h"

#include <cstdio>
#include <ctime>

#include "vocabulary/families.h"
#include "vocabulary/rom.h"

namespace vocabulary {

using namespace std::chrono;

std::string timetext(system_clock::time_point time) {
  const sys_seconds whole = floor<seconds>(time);
  const year_month_day date{floor<days>(whole)};
  const hh_mm_ss clock{whole - floor<days>(whole)};
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lldZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<long long>(clock.hours().count()), static_cast<long long>(clock.minutes().count()),
                static_cast<long long>(clock.seconds().count()));
  return text;
}

std::optional<sys_seconds> parsetime(std::string_view text) {
  // Exactly YYYY-MM-DDTHH:MM:SSZ: the one form written, so no other is taken as it.
  if (text.size() != 20) return std::nullopt;
  auto number = [&](std::size_t at, std::size_t count) -> std::optional<int> {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  if (text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't') || text[13] != ':' ||
      text[16] != ':' || (text[19] != 'Z' && text[19] != 'z'))
    return std::nullopt;
  const auto y = number(0, 4), mo = number(5, 2), d = number(8, 2), h = number(11, 2), mi = number(14, 2),
             s = number(17, 2);
  if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
  const year_month_day date{year(*y), month(static_cast<unsigned>(*mo)), day(static_cast<unsigned>(*d))};
  if (!date.ok() || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
  return sys_days(date) + hours(*h) + minutes(*mi) + seconds(*s);
}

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
