// SPDX-License-Identifier: MIT
#include "vocabulary/rom.h"

#include <algorithm>
#include <cctype>

#include "vocabulary/hex.h"
#include "vocabulary/text.h"

namespace vocabulary {

namespace {
constexpr char hexdigit[] = "0123456789ABCDEF";

// The hex digits of `text` in upper case, spaces dropped; nothing when another character is
// in it. A prefix may end half way through a byte.
std::optional<std::string> hexdigits(std::string_view text) {
  std::string digits;
  for (const char c : text) {
    if (c == ' ') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return digits;
}
}  // namespace

std::uint8_t crc8(std::span<const std::uint8_t> bytes) {
  std::uint8_t crc = 0;
  for (std::uint8_t byte : bytes) {
    for (int bit = 0; bit < 8; ++bit) {
      const bool mix = ((crc ^ byte) & 1) != 0;
      crc = static_cast<std::uint8_t>(crc >> 1);
      if (mix) crc ^= 0x8C;  // x^8 + x^5 + x^4 + 1, reflected
      byte = static_cast<std::uint8_t>(byte >> 1);
    }
  }
  return crc;
}

std::optional<buslink::RomData> parserom(std::string_view text) {
  HexFault fault;
  const std::vector<std::uint8_t> bytes = readhex(text, fault);
  if (fault.kind != HexFault::Kind::none || (bytes.size() != 7 && bytes.size() != 8)) return std::nullopt;
  buslink::RomData rom{};
  std::copy(bytes.begin(), bytes.end(), rom.begin());
  if (bytes.size() == 7) rom[7] = crc8(std::span(rom).first(7));
  return rom;
}

std::string romtext(const buslink::RomData& rom) {
  std::string text;
  for (std::size_t i = 0; i < rom.size(); ++i) {
    if (i > 0) text += ' ';
    text += hexdigit[rom[i] >> 4];
    text += hexdigit[rom[i] & 15];
  }
  return text;
}

bool busorderless(const buslink::RomData& a, const buslink::RomData& b) {
  for (int i = 0; i < 64; ++i) {
    const int x = (a[i / 8] >> (i % 8)) & 1, y = (b[i / 8] >> (i % 8)) & 1;
    if (x != y) return x < y;
  }
  return false;
}

RomPrefix romprefix(std::string_view text) {
  const std::string quoted = "ROM '" + printable(text) + "'";
  const auto digits = hexdigits(text);
  if (!digits) return {"", quoted + " is not hex"};
  if (digits->size() < 2) return {"", quoted + ": give at least the family byte"};
  if (digits->size() > 16) return {"", quoted + " is longer than 8 bytes"};
  return {*digits, ""};
}

std::vector<std::size_t> romsbeginning(std::string_view digits, std::span<const buslink::RomData> roms) {
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i < roms.size(); ++i) {
    std::string own;
    for (const std::uint8_t byte : roms[i]) {
      own += hexdigit[byte >> 4];
      own += hexdigit[byte & 15];
    }
    if (own.starts_with(digits)) found.push_back(i);
  }
  return found;
}

}  // namespace vocabulary
