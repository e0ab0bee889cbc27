// SPDX-License-Identifier: MIT
#include "sim/hexfield.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace sim {

std::vector<std::uint8_t> parsehex(const std::string& text, std::size_t maxbytes, const std::string& what) {
  vocabulary::HexFault fault;
  const std::vector<std::uint8_t> bytes = vocabulary::readhex(text, fault);
  if (fault.kind == vocabulary::HexFault::Kind::notdigit)
    throw BusFileError(what + ": '" + printable(std::string_view(text).substr(fault.at, 1)) + "' is not a hex digit");
  if (fault.kind == vocabulary::HexFault::Kind::odd) throw BusFileError(what + ": odd number of hex digits");
  if (bytes.size() > maxbytes)
    throw BusFileError(what + ": " + std::to_string(bytes.size()) + " bytes, at most " +
                       std::to_string(maxbytes) + " expected");
  return bytes;
}

void loadhexfield(const nlohmann::json& fields, const char* key, std::uint8_t* out, std::size_t size) {
  if (!fields.contains(key)) return;
  if (!fields[key].is_string()) throw BusFileError(std::string(key) + ": expected a hex string");
  const auto bytes = parsehex(fields[key].get<std::string>(), size, key);
  std::copy(bytes.begin(), bytes.end(), out);  // an empty field has no data() to copy from
}

void loadpages(const nlohmann::json& fields, std::uint8_t* memory, std::size_t count, std::size_t pagesize) {
  if (!fields.contains("pages")) return;
  const auto& pages = fields["pages"];
  if (!pages.is_array()) throw BusFileError("pages: expected a list of hex strings");
  if (pages.size() > count)
    throw BusFileError("pages: " + std::to_string(pages.size()) + " pages, at most " + std::to_string(count) +
                       " expected");
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const std::string what = "pages[" + std::to_string(i) + "]";
    if (!pages[i].is_string()) throw BusFileError(what + ": expected a hex string");
    const auto bytes = parsehex(pages[i].get<std::string>(), pagesize, what);
    std::copy(bytes.begin(), bytes.end(), memory + i * pagesize);
  }
}

}  // namespace sim
