// SPDX-License-Identifier: MIT
#include "buttons/subkey.h"

#include <algorithm>
#include <vector>

#include "onselected.h"

namespace buttons {

using buslink::Selected;
using buslink::Status;

namespace {

// A command's bytes in one go, none depending on an answer: `sent` written, what the bus
// carried back in its place.
class Exchange {
 public:
  // The command, the address byte (subkey in bits 6-7) and its complement.
  Exchange(std::uint8_t command, std::uint8_t subkey, std::uint8_t offset) {
    const auto address = static_cast<std::uint8_t>(subkey * subkeystride + offset);
    bytes_ = {command, address, static_cast<std::uint8_t>(~address)};
  }
  Exchange() = default;
  // Where the next bytes start.
  std::size_t add(const std::uint8_t* bytes, std::size_t count) {
    const std::size_t at = bytes_.size();
    bytes_.insert(bytes_.end(), bytes, bytes + count);
    return at;
  }
  std::size_t read(std::size_t count) {
    const std::size_t at = bytes_.size();
    bytes_.insert(bytes_.end(), count, 0xFF);
    return at;
  }
  void run(Selected& button) {
    std::vector<std::uint8_t> carried(bytes_.size());
    button.bytes(bytes_, carried);
    bytes_ = std::move(carried);
  }
  const std::uint8_t* at(std::size_t offset) const { return bytes_.data() + offset; }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

Status writepassword(Selected& button, const SubkeyBuffer& buffer, std::uint8_t subkey) {
  Exchange command(writepasswordcommand, subkey, 0x00);
  const std::size_t id = command.read(subkeyidsize);
  command.run(button);
  // The ID read goes back to the button: it confirms the subkey being changed.
  Exchange rest;
  rest.add(command.at(id), subkeyidsize);
  rest.add(buffer.data(), subkeyidsize + subkeypasswordsize);
  rest.run(button);
  return button.status();
}

Status writesubkey(Selected& button, const SubkeyBuffer& buffer, std::uint8_t subkey) {
  Exchange command(writesubkeycommand, subkey, subkeydataoffset);
  command.read(subkeyidsize);
  command.add(buffer.data() + subkeypasswordoffset, subkeysize - subkeypasswordoffset);
  command.run(button);
  return button.status();
}

Status readsubkey(Selected& button, SubkeyBuffer& buffer, std::uint8_t subkey) {
  Exchange command(readsubkeycommand, subkey, subkeydataoffset);
  const std::size_t id = command.read(subkeyidsize);
  command.add(buffer.data() + subkeypasswordoffset, subkeypasswordsize);
  const std::size_t data = command.read(subkeysize - subkeydataoffset);
  command.run(button);
  std::copy_n(command.at(id), subkeyidsize, buffer.begin());
  std::copy_n(command.at(data), subkeysize - subkeydataoffset, buffer.begin() + subkeydataoffset);
  return button.status();
}

Status readsubkeyscratch(Selected& button, SubkeyScratchpad& buffer) {
  Exchange command(readsubkeyscratchcommand, scratchpadsubkey, 0x00);
  const std::size_t data = command.read(buffer.size());
  command.run(button);
  std::copy_n(command.at(data), buffer.size(), buffer.begin());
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
