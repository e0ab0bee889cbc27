// SPDX-License-Identifier: MIT
#include "sim/devices/hexfield.h"

#include <cctype>
#include <cstring>

namespace sim {

std::vector<std::uint8_t> parsehex(const std::string& text, std::size_t maxbytes, const std::string& what) {
  std::vector<std::uint8_t> bytes;
  int high = -1;
  for (const char c : text) {
    if (c == ' ') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c)))
      throw BusFileError(what + ": '" + std::string(1, c) + "' is not a hex digit");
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
  std::memcpy(out, bytes.data(), bytes.size());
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
