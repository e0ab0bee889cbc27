// SPDX-License-Identifier: MIT
#include "vocabulary/hex.h"

#include <algorithm>
#include <cstdio>

namespace vocabulary {

namespace {

int digitof(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::vector<std::uint8_t> readhex(std::string_view text, HexFault& fault) {
  fault = {};
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  int high = -1;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (whitespace(text[at])) continue;
    const int digit = digitof(text[at]);
    if (digit < 0) {
      fault = {HexFault::Kind::notdigit, at};
      return bytes;
    }
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<std::uint8_t>(high << 4 | digit));
      high = -1;
    }
  }
  if (high >= 0) fault = {HexFault::Kind::odd, text.size()};
  return bytes;
}

std::string hextext(std::span<const std::uint8_t> bytes, bool spaced) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 3);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (spaced && i > 0) text += ' ';
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

void hexdump(std::ostream& out, std::span<const std::uint8_t> bytes, std::uint32_t base, bool squeeze) {
  char text[16];
  bool starred = false;
  for (std::size_t at = 0; at < bytes.size(); at += 16) {
    const std::size_t count = std::min<std::size_t>(16, bytes.size() - at);
    if (squeeze && at > 0 && count == 16 && std::equal(bytes.begin() + at, bytes.begin() + at + 16, bytes.begin() + at - 16)) {
      if (!starred) out << "*\n";
      starred = true;
      continue;
    }
    starred = false;
    std::snprintf(text, sizeof text, "%08x ", static_cast<unsigned>(base + at));
    out << text;
    std::string ascii;
    for (std::size_t i = 0; i < 16; ++i) {
      if (i == 8) out << ' ';
      if (i < count) {
        const std::uint8_t byte = bytes[at + i];
        std::snprintf(text, sizeof text, " %02x", byte);
        out << text;
        ascii += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '.';
      } else {
        out << "   ";
      }
    }
    out << "  |" << ascii << "|\n";
  }
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(base + bytes.size()));
  out << text << '\n';
}

}  // namespace vocabulary
