// SPDX-License-Identifier: MIT
#include "buttons/subkey.h"

namespace buttons {

namespace {

// The command, the address byte (subkey in bits 6-7) and its complement.
void sendcommand(std::uint8_t command, std::uint8_t subkey, std::uint8_t offset) {
  const auto address = static_cast<std::uint8_t>(subkey * subkeystride + offset);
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
  sendcommand(writepasswordcommand, subkey, 0x00);
  std::uint8_t id[subkeyidsize];
  for (auto& byte : id) byte = buslink::xferbyte(0xFF);
  sendbytes(id, subkeyidsize);
  sendbytes(buffer.data(), subkeyidsize + subkeypasswordsize);
  return 1;
}

buslink::Truth writesubkey(const SubkeyBuffer& buffer, std::uint8_t subkey) {
  if (!buslink::selectdevice()) return 0;
  sendcommand(writesubkeycommand, subkey, subkeydataoffset);
  for (int i = 0; i < subkeyidsize; ++i) buslink::xferbyte(0xFF);
  sendbytes(buffer.data() + subkeypasswordoffset, subkeysize - subkeypasswordoffset);
  return 1;
}

buslink::Truth readsubkey(SubkeyBuffer& buffer, std::uint8_t subkey) {
  if (!buslink::selectdevice()) return 0;
  sendcommand(readsubkeycommand, subkey, subkeydataoffset);
  for (int i = 0; i < subkeyidsize; ++i) buffer[i] = buslink::xferbyte(0xFF);
  sendbytes(buffer.data() + subkeypasswordoffset, subkeypasswordsize);
  for (int i = subkeydataoffset; i < subkeysize; ++i) buffer[i] = buslink::xferbyte(0xFF);
  return 1;
}

buslink::Truth readsubkeyscratch(SubkeyScratchpad& buffer) {
  if (!buslink::selectdevice()) return 0;
  sendcommand(readsubkeyscratchcommand, scratchpadsubkey, 0x00);
  for (auto& byte : buffer) byte = buslink::xferbyte(0xFF);
  return 1;
}

}  // namespace buttons
