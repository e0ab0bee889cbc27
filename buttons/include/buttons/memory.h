// SPDX-License-Identifier: MIT
// The memory commands of the clock-memory and 64-kbit buttons, and the writes built
// from them: as functions of a selected button, and as the programs send them to the
// button whose ROM data is in the default link's ROM buffer.
//
// Failing: as the link's, a buslink::Status (the slots' first failure); a write through
// the scratchpad says where it stopped as a WriteStep.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "zebkit/buslink.h"
#include "zebkit/buslink/selected.h"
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

// What the read-scratchpad command returns.
struct ScratchRead {
  AuthBytes auth;   // TA1, TA2, E/S
  PageBuffer data;  // the whole scratchpad, whatever ending offset E/S names
};

// On a selected button, one command each; the button answers nothing a master can
// check, so each returns the selection's slot status (buslink::Status::ok unless the
// master failed a slot).
// Read memory from `address` on: the caller reads as many bytes as it wants with byte(FFh).
buslink::Status readmemory(buslink::Selected& button, TargetAddress address);
// The same with `into.size()` bytes read into `into`, sent with the command.
buslink::Status readmemory(buslink::Selected& button, TargetAddress address, std::span<std::uint8_t> into);
// Read memory of 32 bytes from `address`.
buslink::Status readpage(buslink::Selected& button, TargetAddress address, PageBuffer& buffer);
buslink::Status writescratch(buslink::Selected& button, TargetAddress address, const PageBuffer& buffer);
// Part of a page: `bytes` into the scratchpad from the address's offset in its page on.
buslink::Status writescratch(buslink::Selected& button, TargetAddress address, std::span<const std::uint8_t> bytes);
buslink::Status readscratch(buslink::Selected& button, ScratchRead& read);
buslink::Status copyscratch(buslink::Selected& button, const AuthBytes& auth);

// Where a write through the scratchpad stopped.
enum class WriteStep : std::uint8_t {
  done,
  writescratch,     // the button did not answer the select of the scratchpad write
  readscratch,      // ... of the scratchpad read
  scratchdiffers,   // the scratchpad holds another address, a partial page or other bytes: nothing copied
  copy,             // ... of the copy
  readback,         // ... of the read back
  readbackdiffers,  // the memory read back is not what was written
};
struct PageWrite {
  WriteStep failed = WriteStep::done;
  buslink::Status status = buslink::Status::ok;  // the select's where one failed, or a slot's before it
  ScratchRead scratch{};                         // as read before the copy
  PageBuffer readback{};                         // the memory after the copy
};
// 32 bytes into the scratchpad at `address`, checked there (address, E/S, bytes) and
// copied; each step selects the button again first. Stops at the first step that fails.
PageWrite writethroughscratch(buslink::Selected& button, TargetAddress address, const PageBuffer& data);
// The same, then the 32 bytes read back from memory and compared.
PageWrite writepage(buslink::Selected& button, TargetAddress address, const PageBuffer& data);

// The programs' commands: each selects the button in the ROM buffer first (selectdevice);
// on a failed select it sends nothing, leaves its buffers alone and reports false.
buslink::Truth readpage(std::uint8_t page, PageBuffer& buffer);
buslink::Truth writescratch(std::uint8_t page, const PageBuffer& buffer);
buslink::Truth writescratch(TargetAddress address, const PageBuffer& buffer);
// The scratchpad into `buffer`, its TA1, TA2 and E/S into `auth`.
buslink::Truth readscratch(PageBuffer& buffer, AuthBytes& auth);
buslink::Truth copyscratch(const AuthBytes& auth);
// Read memory from `address` on: the caller reads as many bytes as it wants with xferbyte(FFh).
buslink::Truth readmemory(TargetAddress address);

// Memory page write: the buffer into the scratchpad, its authorisation read back into
// `auth`, one copy with `auth`, and the page read again into the buffer. Each step runs
// whether the one before answered or not, but a scratchpad read that answered with
// another address is not copied; says whether the last read answered.
buslink::Truth writepage(std::uint8_t page, PageBuffer& buffer, AuthBytes& auth);
// Register write-back: all 32 bytes of page 16, then three copies, the second and third
// with AA set, as the write-protect bits need them; none when the scratchpad read
// answered with another address.
void writeregisters(PageBuffer& buffer, AuthBytes& auth);

}  // namespace buttons
