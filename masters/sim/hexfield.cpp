// SPDX-License-Identifier: MIT
#include "sim/hexfield.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

namespace sim {

std::vector<std::uint8_t> parsehex(const std::string& text, std::size_t maxbytes, const std::string& what) {
  std::vector<std::uint8_t> bytes;
  int high = -1;
  for (const char c : text) {
    if (c == ' ') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c)))
      throw BusFileError(what + ": '" + printable(std::string_view(&c, 1)) + "' is not a hex digit");
    const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<std::uint8_t>(high * 16 + digit));
      high = -1;
    }
  }
  if (high >= 0) throw BusFileError(what + ": odd number of hex digits");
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

std::string hextext(const std::uint8_t* bytes, std::size_t size, bool spaced) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(size * 3);
  for (std::size_t i = 0; i < size; ++i) {
    if (spaced && i > 0) text += ' ';
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

}  // namespace sim
