// SPDX-License-Identifier: MIT
// ROMs as people type and read them, and the check byte: the same for the bus file, the
// simulator's tool, the API and the programs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zebkit/buslink/types.h"

namespace vocabulary {

// The bus CRC-8 (x^8 + x^5 + x^4 + 1, LSB first) of `bytes`: byte 7 of a ROM is that of bytes 0 to 6.
std::uint8_t crc8(std::span<const std::uint8_t> bytes);

// 7 bytes of hex (the check byte computed) or 8 (taken as given), white space optional, any
// case; nothing otherwise.
std::optional<buslink::RomData> parserom(std::string_view text);

// "04 3C 1A 00 00 00 00 A5": upper case, one space between bytes, as the programs print it.
std::string romtext(const buslink::RomData& rom);

// Bus order: the order in which a search finds ROMs (bit 0 of byte 0 first).
bool busorderless(const buslink::RomData& a, const buslink::RomData& b);

// A ROM or the start of one, as typed to pick a button: `digits` its hex digits in upper case,
// or `error` naming what is wrong with `text` ("ROM '0x4' is not hex").
struct RomPrefix {
  std::string digits;
  std::string error;
};
RomPrefix romprefix(std::string_view text);

// The indexes of the ROMs in `roms` that begin with `digits` (of romprefix), in order.
std::vector<std::size_t> romsbeginning(std::string_view digits, std::span<const buslink::RomData> roms);

}  // namespace vocabulary
