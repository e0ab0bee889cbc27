// SPDX-License-Identifier: MIT
// A KT6208/KT6241 entry of the bus file: its pages, its register page and when it was saved.
#include <nlohmann/json.hpp>

#include "../fields.h"
#include "sim/devices/clockmemory.h"
#include "sim/devices/clockmemoryediting.h"
#include "sim/hexfield.h"

namespace sim {

void loadclock(Device& device, const nlohmann::json& fields) {
  auto& clock = static_cast<ClockMemory&>(device);
  ClockMemory::Contents contents = clock.stored();
  loadhexfield(fields, "registers", contents.registers.data(), contents.registers.size());
  loadpages(fields, contents.pages.data(), clockmemory::memorypages, clockmemory::pagesize);
  if (fields.contains("saved_at")) {
    // 1970 to the end of 9999: the clock runs by the difference to the calendar, which stays far from overflow.
    constexpr std::int64_t latest = 253402300799;
    const auto& saved = fields["saved_at"];
    if (!saved.is_number_integer() || (saved.is_number_unsigned() && saved.get<std::uint64_t>() > latest) ||
        saved.get<std::int64_t>() < 0 || saved.get<std::int64_t>() > latest)
      throw BusFileError("saved_at: expected calendar seconds from 0 to " + std::to_string(latest));
    contents.at = saved.get<std::int64_t>();
  }
  clock.restore(contents);
}

void saveclock(const Device& device, nlohmann::json& fields) {
  const auto& clock = static_cast<const ClockMemory&>(device);
  const ClockMemory::Contents contents = clock.current();
  nlohmann::json pages = nlohmann::json::array();
  for (int i = 0; i < clockmemory::memorypages; ++i)
    pages.push_back(hextext(contents.pages.data() + i * clockmemory::pagesize, clockmemory::pagesize));
  fields["pages"] = pages;
  fields["registers"] = hextext(contents.registers.data(), contents.registers.size());
  fields["saved_at"] = contents.at;
}

namespace clockmemory {

RegisterPage registersat(const nlohmann::json& fields, std::int64_t now) {
  RegisterPage page{};
  loadhexfield(fields, "registers", page.data(), page.size());
  // Without "saved_at" the button starts its count when it is loaded, as the model does.
  const std::int64_t saved = fields.contains("saved_at") ? fields["saved_at"].get<std::int64_t>() : now;
  return now > saved ? runfor(page, now - saved) : page;
}

void storeregisters(nlohmann::json& fields, const RegisterPage& page, std::int64_t now) {
  fields["registers"] = hextext(page.data(), page.size());
  fields["saved_at"] = now;
}

}  // namespace clockmemory

}  // namespace sim
