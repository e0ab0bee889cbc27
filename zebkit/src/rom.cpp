// SPDX-License-Identifier: MIT
#include <algorithm>

#include "buttons/codes.h"
#include "vocabulary/families.h"
#include "vocabulary/rom.h"
#include "vocabulary/text.h"
#include "zebkit/zebkit.h"

namespace zebkit {

// The installed header spells the codes out, so it needs none of the command sets' headers.
static_assert(familykt6208 == buttons::familykt6208 && familykt6241 == buttons::familykt6241 &&
              familykt5102 == buttons::familykt5102 && familykt5137 == buttons::familykt5137 &&
              familymemory64k == buttons::familymemory64k);

std::string_view kindname(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::busunavailable: return "busunavailable";
    case ErrorKind::noadapter: return "noadapter";
    case ErrorKind::notfound: return "notfound";
    case ErrorKind::stoppedanswering: return "stoppedanswering";
    case ErrorKind::readbackdiffers: return "readbackdiffers";
    case ErrorKind::wrongfamily: return "wrongfamily";
    case ErrorKind::badargument: return "badargument";
    case ErrorKind::ended: return "ended";
    case ErrorKind::savefailed: return "savefailed";
  }
  // Reached only by a value that has no case above. kindof does not know this word, so an error
  // sent under it arrives as busunavailable.
  return "failed";
}

std::string portaddress(int port) {
  const char* address = vocabulary::portaddress(port);
  // A null address is how the lookup reports a port it does not know; it must be caught before the
  // pointer becomes a std::string.
  if (address == nullptr)
    throw Error(ErrorKind::badargument, "port " + std::to_string(port) + ": ports are 1 to 3 (LPT1 to LPT3)");
  return address;
}

bool isclockfamily(std::uint8_t family) { return buttons::isclockmemory(family); }
bool issubkeyfamily(std::uint8_t family) { return buttons::issubkeybutton(family); }

std::string familyname(std::uint8_t family) { return vocabulary::familyname(family); }

std::uint8_t crc8(std::span<const std::uint8_t> bytes) { return vocabulary::crc8(bytes); }

Rom Rom::parse(std::string_view text) {
  // The text may be arbitrary input, so the message below quotes it through printable instead of
  // as it came.
  const auto rom = vocabulary::parserom(text);
  if (!rom)
    throw Error(ErrorKind::badargument,
                "ROM '" + vocabulary::printable(text) + "': 7 or 8 bytes of hex expected, as in '04 3C 1A 00 00 00 00'");
  return Rom(*rom);
}

// Resolves the beginning of a ROM to exactly one candidate. Text that cannot be read as a
// beginning throws badargument; no match and several different matches both throw notfound, told
// apart only by the message.
Rom Rom::find(std::string_view text, std::span<const Rom> candidates) {
  const vocabulary::RomPrefix prefix = vocabulary::romprefix(text);
  if (!prefix.error.empty()) throw Error(ErrorKind::badargument, prefix.error);
  // One entry for each candidate, in the same order, so that the indexes romsbeginning returns for
  // roms can be used on candidates as well.
  std::vector<buslink::RomData> roms;
  for (const Rom& rom : candidates) roms.push_back(rom.bytes());
  std::vector<Rom> found;
  for (const std::size_t index : vocabulary::romsbeginning(prefix.digits, roms)) {
    // A survey may list a button twice (a noisy pass); it is still one button.
    if (std::find(found.begin(), found.end(), candidates[index]) == found.end()) found.push_back(candidates[index]);
  }
  const std::string quoted = "ROM '" + vocabulary::printable(text) + "'";
  if (found.empty()) throw Error(ErrorKind::notfound, "no button with " + quoted + " on the bus");
  if (found.size() > 1) {
    std::string list;
    // The separator goes before every ROM but the first, which is the one that finds the list
    // still empty.
    for (const Rom& rom : found) list += (list.empty() ? "" : ", ") + rom.text();
    throw Error(ErrorKind::notfound, quoted + " is ambiguous: it begins " + list);
  }
  return found.front();
}

std::array<std::uint8_t, 6> Rom::serial() const {
  std::array<std::uint8_t, 6> serial{};
  // The end of the range is exclusive: this copies bytes 1 to 6 and leaves out byte 0 and the
  // checksum in byte 7.
  std::copy(bytes_.begin() + 1, bytes_.begin() + 7, serial.begin());
  return serial;
}

// Computes the CRC over the first seven bytes and compares it with the eighth. A mismatch is only
// reported, not thrown, so a caller that needs a valid ROM has to ask.
bool Rom::checkvalid() const { return vocabulary::crc8(std::span(bytes_).first(7)) == bytes_[7]; }

std::string Rom::text() const { return vocabulary::romtext(bytes_); }

bool Rom::busorderless(const Rom& other) const { return vocabulary::busorderless(bytes_, other.bytes_); }

}  // namespace zebkit
