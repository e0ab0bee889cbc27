// SPDX-License-Identifier: MIT
#include "subkey.h"

namespace vaultset {

namespace {

constexpr std::uint8_t writepasswordcmd = 0x5A;  // echo the ID, then new ID and password
constexpr std::uint8_t writesubkeycmd = 0x99;    // password, then secure data
constexpr std::uint8_t readsubkeycmd = 0x66;     // password, then the secure data comes back
constexpr std::uint8_t dataoffset = 0x10;        // secure data within the subkey

// The command, the address byte (subkey in bits 6-7) and its complement.
void sendcommand(std::uint8_t command, std::uint8_t subkey, std::uint8_t offset) {
  const auto address = static_cast<std::uint8_t>(subkey * 0x40 + offset);
  buslink::xferbyte(command);
  buslink::xferbyte(address);
  buslink::xferbyte(static_cast<std::uint8_t>(~address));
}

void sendbytes(const std::uint8_t* bytes, int count) {
  for (int i = 0; i < count; ++i) buslink::xferbyte(bytes[i]);
}

}  // namespace

buslink::Truth writepassword(const SubkeyBuffer& buffer, std::uint8_t subkey) {
  if (!buslink::selectdevice()) return 0;
  sendcommand(writepasswordcmd, subkey, 0x00);
  std::uint8_t id[8];
  for (auto& byte : id) byte = buslink::xferbyte(0xFF);
  sendbytes(id, 8);
  sendbytes(buffer.data(), 16);
  return 1;
}

buslink::Truth writesubkey(const SubkeyBuffer& buffer, std::uint8_t subkey) {
  if (!buslink::selectdevice()) return 0;
  sendcommand(writesubkeycmd, subkey, dataoffset);
  for (int i = 0; i < 8; ++i) buslink::xferbyte(0xFF);
  sendbytes(buffer.data() + 8, 56);
  return 1;
}

buslink::Truth readsubkey(SubkeyBuffer& buffer, std::uint8_t subkey) {
  if (!buslink::selectdevice()) return 0;
  sendcommand(readsubkeycmd, subkey, dataoffset);
  for (int i = 0; i < 8; ++i) buffer[i] = buslink::xferbyte(0xFF);
  sendbytes(buffer.data() + 8, 8);
  for (int i = 16; i < 64; ++i) buffer[i] = buslink::xferbyte(0xFF);
  return 1;
}

}  // namespace vaultset
