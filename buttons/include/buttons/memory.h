// SPDX-License-Identifier: MIT
// The memory commands of the clock-memory and 64-kbit buttons, and the clock-memory
// button's two write sequences built from them, on the button whose ROM data is in the
// library's ROM buffer.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "buslink/buslink.h"
#include "buttons/codes.h"

namespace buttons {

// One page of device memory or the scratchpad: byte i is the byte at page * 32 + i.
using PageBuffer = std::array<std::uint8_t, pagesize>;
// TA1, TA2 and E/S, as the read-scratchpad command returns them.
using AuthBytes = std::array<std::uint8_t, 3>;

// The two target-address bytes, low byte first.
struct TargetAddress {
  std::uint8_t ta1;
  std::uint8_t ta2;
};
constexpr TargetAddress targetaddress(std::uint16_t address) {
  return {static_cast<std::uint8_t>(address & 0xFF), static_cast<std::uint8_t>(address >> 8)};
}
// Page p of the clock-memory button: its 17 pages fit in TA2's low two bits.
constexpr TargetAddress pageaddress(std::uint8_t page) {
  return {static_cast<std::uint8_t>((page * pagesize) & 0xFF), static_cast<std::uint8_t>((page / 8) & 3)};
}

// Whether the device answered the select of the last readpage.
extern buslink::Truth pageanswered;
// The program's one AuthBytes, filled by readscratch.
extern AuthBytes authbytes;

// Each command selects the device first; on a failed select it sends nothing,
// leaves its buffers alone and reports false.
buslink::Truth readpage(std::uint8_t page, PageBuffer& buffer);
buslink::Truth writescratch(std::uint8_t page, const PageBuffer& buffer);
buslink::Truth writescratch(TargetAddress address, const PageBuffer& buffer);
// Part of a page: `bytes` into the scratchpad from the address's offset in its page on.
buslink::Truth writescratch(TargetAddress address, std::span<const std::uint8_t> bytes);
buslink::Truth readscratch(PageBuffer& buffer);
buslink::Truth copyscratch(const AuthBytes& auth);
// Read memory from `address` on: the caller reads as many bytes as it wants with xferbyte(FFh).
buslink::Truth readmemory(TargetAddress address);

// Memory page write: the buffer into the scratchpad, its authorisation read
// back, one copy, and the page read again into the buffer.
void writepage(std::uint8_t page, PageBuffer& buffer);
// Register write-back: all 32 bytes of page 16, then three copies, the second
// and third with AA set, as the write-protect bits need them.
void writeregisters(PageBuffer& buffer);

}  // namespace buttons
