// SPDX-License-Identifier: MIT
// The secure-subkey commands of the KT5102 and KT5137, on the button whose ROM
// data is in the library's ROM buffer.
#pragma once

#include <array>
#include <cstdint>

#include "buslink/buslink.h"
#include "buttons/codes.h"

namespace buttons {

// One subkey: ID field 0-7, password 8-15, secure data 16-63.
using SubkeyBuffer = std::array<std::uint8_t, subkeysize>;
// The button's 64-byte scratchpad.
using SubkeyScratchpad = std::array<std::uint8_t, subkeysize>;

// Each command selects the device first; on a failed select it sends nothing,
// leaves its buffer alone and reports false.

// New ID field and password from buffer bytes 0-15.
buslink::Truth writepassword(const SubkeyBuffer& buffer, std::uint8_t subkey);
// Secure data from bytes 16-63, under the password in bytes 8-15.
buslink::Truth writesubkey(const SubkeyBuffer& buffer, std::uint8_t subkey);
// ID field into bytes 0-7 and secure data into 16-63, under the password in bytes 8-15.
buslink::Truth readsubkey(SubkeyBuffer& buffer, std::uint8_t subkey);
// The whole scratchpad.
buslink::Truth readsubkeyscratch(SubkeyScratchpad& buffer);

}  // namespace buttons
