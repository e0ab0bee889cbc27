// SPDX-License-Identifier: MIT
// What the families and the printer ports are called wherever they are shown.
#pragma once

#include <cstdint>
#include <string>

namespace vocabulary {

// The model name of a family with content commands ("KT6208", "64-kbit memory"), nullptr
// for a family that has only the ROM layer.
const char* modelname(std::uint8_t family);

// The model name, or "family 01h" for a family that has none.
std::string familyname(std::uint8_t family);

// "378h", "278h", "3BCh" for ports 1 to 3 (LPT1 to LPT3); nullptr for another number.
const char* portaddress(int port);

}  // namespace vocabulary
