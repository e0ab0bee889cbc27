// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "zebkit/zebkit.h"

namespace zebkit {

namespace {

// The hex digits of `text` in upper case, spaces dropped; nothing when another character is in it.
std::optional<std::string> hexdigits(std::string_view text) {
  std::string digits;
  for (const char c : text) {
    if (c == ' ') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return digits;
}

std::uint8_t hexbyte(const std::string& digits, std::size_t at) {
  return static_cast<std::uint8_t>(std::stoi(digits.substr(at, 2), nullptr, 16));
}

}  // namespace

std::string_view kindname(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::busunavailable: return "bus unavailable";
    case ErrorKind::noadapter: return "no adapter";
    case ErrorKind::notfound: return "not found";
    case ErrorKind::stoppedanswering: return "stopped answering";
    case ErrorKind::readbackdiffers: return "read-back differs";
    case ErrorKind::wrongfamily: return "wrong family";
    case ErrorKind::badargument: return "bad argument";
    case ErrorKind::ended: return "ended";
  }
  return "error";
}

std::string portaddress(int port) {
  static const char* const addresses[] = {"378h", "278h", "3BCh"};
  if (port < firstport || port > lastport)
    throw Error(ErrorKind::badargument, "port " + std::to_string(port) + ": ports are 1 to 3 (LPT1 to LPT3)");
  return addresses[port - firstport];
}

bool isclockfamily(std::uint8_t family) { return buttons::isclockmemory(family); }
bool issubkeyfamily(std::uint8_t family) { return buttons::issubkeybutton(family); }

std::string familyname(std::uint8_t family) {
  switch (family) {
    case familykt6208: return "KT6208";
    case familykt6241: return "KT6241";
    case familykt5102: return "KT5102";
    case familykt5137: return "KT5137";
    case familymemory64k: return "64-kbit memory";
    default: {
      char text[16];
      std::snprintf(text, sizeof text, "family %2.2Xh", family);
      return text;
    }
  }
}

std::uint8_t crc8(std::span<const std::uint8_t> bytes) {
  std::uint8_t crc = 0;
  for (std::uint8_t byte : bytes) {
    for (int bit = 0; bit < 8; ++bit) {
      const bool mix = ((crc ^ byte) & 1) != 0;
      crc >>= 1;
      if (mix) crc ^= 0x8C;  // x^8 + x^5 + x^4 + 1, reflected
      byte >>= 1;
    }
  }
  return crc;
}

Rom Rom::parse(std::string_view text) {
  const auto digits = hexdigits(text);
  if (!digits || (digits->size() != 14 && digits->size() != 16))
    throw Error(ErrorKind::badargument,
                "ROM '" + std::string(text) + "': 7 or 8 bytes of hex expected, as in '04 3C 1A 00 00 00 00'");
  std::array<std::uint8_t, 8> bytes{};
  for (std::size_t i = 0; i < digits->size() / 2; ++i) bytes[i] = hexbyte(*digits, 2 * i);
  if (digits->size() == 14) bytes[7] = crc8(std::span(bytes).first(7));
  return Rom(bytes);
}

Rom Rom::find(std::string_view text, std::span<const Rom> candidates) {
  const auto digits = hexdigits(text);
  const std::string quoted = "ROM '" + std::string(text) + "'";
  if (!digits) throw Error(ErrorKind::badargument, quoted + " is not hex");
  if (digits->size() < 2) throw Error(ErrorKind::badargument, quoted + ": give at least the family byte");
  if (digits->size() > 16) throw Error(ErrorKind::badargument, quoted + " is longer than 8 bytes");
  std::vector<Rom> found;
  for (const Rom& rom : candidates) {
    std::string own;
    for (const std::uint8_t byte : rom.bytes()) {
      char pair[3];
      std::snprintf(pair, sizeof pair, "%2.2X", byte);
      own += pair;
    }
    // A survey may list a button twice (a noisy pass); it is still one button.
    if (own.starts_with(*digits) && std::find(found.begin(), found.end(), rom) == found.end()) found.push_back(rom);
  }
  if (found.empty()) throw Error(ErrorKind::notfound, "no button with " + quoted + " on the bus");
  if (found.size() > 1) {
    std::string list;
    for (const Rom& rom : found) list += (list.empty() ? "" : ", ") + rom.text();
    throw Error(ErrorKind::notfound, quoted + " is ambiguous: it begins " + list);
  }
  return found.front();
}

std::array<std::uint8_t, 6> Rom::serial() const {
  std::array<std::uint8_t, 6> serial{};
  std::copy(bytes_.begin() + 1, bytes_.begin() + 7, serial.begin());
  return serial;
}

bool Rom::checkvalid() const { return crc8(std::span(bytes_).first(7)) == bytes_[7]; }

std::string Rom::text() const {
  std::string text;
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    char pair[4];
    std::snprintf(pair, sizeof pair, i == 0 ? "%2.2X" : " %2.2X", bytes_[i]);
    text += pair;
  }
  return text;
}

bool Rom::busorderless(const Rom& other) const {
  for (int i = 0; i < 64; ++i) {
    const int x = (bytes_[i / 8] >> (i % 8)) & 1, y = (other.bytes_[i / 8] >> (i % 8)) & 1;
    if (x != y) return x < y;
  }
  return false;
}

}  // namespace zebkit
