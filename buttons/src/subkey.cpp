// SPDX-License-Identifier: MIT
#include "buttons/subkey.h"

#include "onselected.h"

namespace buttons {

using buslink::Selected;
using buslink::Status;

namespace {

// The command, the address byte (subkey in bits 6-7) and its complement.
void sendcommand(Selected& button, std::uint8_t command, std::uint8_t subkey, std::uint8_t offset) {
  const auto address = static_cast<std::uint8_t>(subkey * subkeystride + offset);
  button.byte(command);
  button.byte(address);
  button.byte(static_cast<std::uint8_t>(~address));
}

void sendbytes(Selected& button, const std::uint8_t* bytes, int count) {
  for (int i = 0; i < count; ++i) button.byte(bytes[i]);
}

}  // namespace

Status writepassword(Selected& button, const SubkeyBuffer& buffer, std::uint8_t subkey) {
  sendcommand(button, writepasswordcommand, subkey, 0x00);
  std::uint8_t id[subkeyidsize];
  for (auto& byte : id) byte = button.byte(0xFF);
  sendbytes(button, id, subkeyidsize);
  sendbytes(button, buffer.data(), subkeyidsize + subkeypasswordsize);
  return button.status();
}

Status writesubkey(Selected& button, const SubkeyBuffer& buffer, std::uint8_t subkey) {
  sendcommand(button, writesubkeycommand, subkey, subkeydataoffset);
  for (int i = 0; i < subkeyidsize; ++i) button.byte(0xFF);
  sendbytes(button, buffer.data() + subkeypasswordoffset, subkeysize - subkeypasswordoffset);
  return button.status();
}

Status readsubkey(Selected& button, SubkeyBuffer& buffer, std::uint8_t subkey) {
  sendcommand(button, readsubkeycommand, subkey, subkeydataoffset);
  for (int i = 0; i < subkeyidsize; ++i) buffer[i] = button.byte(0xFF);
  sendbytes(button, buffer.data() + subkeypasswordoffset, subkeypasswordsize);
  for (int i = subkeydataoffset; i < subkeysize; ++i) buffer[i] = button.byte(0xFF);
  return button.status();
}

Status readsubkeyscratch(Selected& button, SubkeyScratchpad& buffer) {
  sendcommand(button, readsubkeyscratchcommand, scratchpadsubkey, 0x00);
  for (auto& byte : buffer) byte = button.byte(0xFF);
  return button.status();
}

buslink::Truth writepassword(const SubkeyBuffer& buffer, std::uint8_t subkey) {
  return onselected([&](Selected& button) { writepassword(button, buffer, subkey); });
}

buslink::Truth writesubkey(const SubkeyBuffer& buffer, std::uint8_t subkey) {
  return onselected([&](Selected& button) { writesubkey(button, buffer, subkey); });
}

buslink::Truth readsubkey(SubkeyBuffer& buffer, std::uint8_t subkey) {
  return onselected([&](Selected& button) { readsubkey(button, buffer, subkey); });
}

buslink::Truth readsubkeyscratch(SubkeyScratchpad& buffer) {
  return onselected([&](Selected& button) { readsubkeyscratch(button, buffer); });
}

}  // namespace buttons
