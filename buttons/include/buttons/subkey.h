// SPDX-License-Identifier: MIT
// The secure-subkey commands of the KT5102 and KT5137: as functions of a selected
// button, and as the programs send them to the button in the default link's ROM buffer.
#pragma once

#include <array>
#include <cstdint>

#include "zebkit/buslink.h"
#include "zebkit/buslink/selected.h"
#include "buttons/codes.h"

namespace buttons {

// One subkey: ID field 0-7, password 8-15, secure data 16-63.
using SubkeyBuffer = std::array<std::uint8_t, subkeysize>;
// The button's 64-byte scratchpad.
using SubkeyScratchpad = std::array<std::uint8_t, subkeysize>;

// On a selected button. The button answers nothing a master can check (a wrong password
// gets random bytes), so each returns the selection's slot status.
// New ID field and password from buffer bytes 0-15.
buslink::Status writepassword(buslink::Selected& button, const SubkeyBuffer& buffer, std::uint8_t subkey);
// Secure data from bytes 16-63, under the password in bytes 8-15.
buslink::Status writesubkey(buslink::Selected& button, const SubkeyBuffer& buffer, std::uint8_t subkey);
// ID field into bytes 0-7 and secure data into 16-63, under the password in bytes 8-15.
buslink::Status readsubkey(buslink::Selected& button, SubkeyBuffer& buffer, std::uint8_t subkey);
// The whole scratchpad.
buslink::Status readsubkeyscratch(buslink::Selected& button, SubkeyScratchpad& buffer);

// The programs' commands: each selects the device first (selectdevice); on a failed
// select it sends nothing, leaves its buffer alone and reports false.
buslink::Truth writepassword(const SubkeyBuffer& buffer, std::uint8_t subkey);
buslink::Truth writesubkey(const SubkeyBuffer& buffer, std::uint8_t subkey);
buslink::Truth readsubkey(SubkeyBuffer& buffer, std::uint8_t subkey);
buslink::Truth readsubkeyscratch(SubkeyScratchpad& buffer);

}  // namespace buttons
