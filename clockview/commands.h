// SPDX-License-Identifier: MIT
// The commands of the clock-plus-memory button, and the two write sequences
// built from them.
#pragma once

#include <array>
#include <cstdint>

#include "buslink/buslink.h"

namespace clockview {

// One page of device memory or the scratchpad: byte i is the byte at page * 32 + i.
using PageBuffer = std::array<std::uint8_t, 32>;
// TA1, TA2 and E/S, as the read-scratchpad command returns them.
using AuthBytes = std::array<std::uint8_t, 3>;

inline constexpr std::uint8_t registerpage = 16;  // addresses 200h to 21Fh
inline constexpr std::uint8_t authorisedbit = 0x80;  // bit 7 of E/S

// Device command codes.
inline constexpr std::uint8_t readmemorycommand = 0xF0;
inline constexpr std::uint8_t writescratchcommand = 0x0F;
inline constexpr std::uint8_t readscratchcommand = 0xAA;
inline constexpr std::uint8_t copyscratchcommand = 0x55;

// The two target-address bytes of page p, low byte first.
struct PageAddress {
  std::uint8_t ta1;
  std::uint8_t ta2;
};
constexpr PageAddress pageaddress(std::uint8_t page) {
  return {static_cast<std::uint8_t>((page * 32) & 0xFF), static_cast<std::uint8_t>((page / 8) & 3)};
}

// Whether the device answered the select of the last readpage.
extern buslink::Truth pageanswered;
// The program's one AuthBytes, filled by readscratch.
extern AuthBytes authbytes;

// Each command selects the device first; on a failed select it sends nothing,
// leaves its buffers alone and reports false.
buslink::Truth readpage(std::uint8_t page, PageBuffer& buffer);
buslink::Truth writescratch(std::uint8_t page, const PageBuffer& buffer);
buslink::Truth readscratch(PageBuffer& buffer);
buslink::Truth copyscratch(const AuthBytes& auth);

// Memory page write: the buffer into the scratchpad, its authorisation read
// back, one copy, and the page read again into the buffer.
void writepage(std::uint8_t page, PageBuffer& buffer);
// Register write-back: all 32 bytes of page 16, then three copies, the second
// and third with AA set, as the write-protect bits need them.
void writeregisters(PageBuffer& buffer);

}  // namespace clockview
