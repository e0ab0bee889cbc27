// SPDX-License-Identifier: MIT
// What the programs say to the buttons: family codes, device command codes, and the
// layout of the clock-memory button's register page. Only <cstdint>, so that whatever
// decodes the traffic can name it without the commands themselves.
#pragma once

#include <cstdint>

namespace buttons {

// Family codes: byte 0 of the ROM data.
inline constexpr std::uint8_t familykt6208 = 0x04;     // clock-plus-memory
inline constexpr std::uint8_t familykt6241 = 0x84;     // its sister model
inline constexpr std::uint8_t familykt5102 = 0x02;     // secure subkeys
inline constexpr std::uint8_t familykt5137 = 0x82;     // its sister model
inline constexpr std::uint8_t familymemory64k = 0x0C;  // 64-kbit memory, overdrive

constexpr bool isclockmemory(std::uint8_t family) { return family == familykt6208 || family == familykt6241; }
constexpr bool issubkeybutton(std::uint8_t family) { return family == familykt5102 || family == familykt5137; }

// Memory commands of the clock-memory and 64-kbit buttons, after TA1 TA2.
inline constexpr std::uint8_t writescratchcommand = 0x0F;  // TA1 TA2, then data into the scratchpad
inline constexpr std::uint8_t readscratchcommand = 0xAA;   // TA1 TA2 E/S and the scratchpad come back
inline constexpr std::uint8_t copyscratchcommand = 0x55;   // TA1 TA2 E/S: scratchpad into memory
inline constexpr std::uint8_t readmemorycommand = 0xF0;    // TA1 TA2, then memory comes back

// E/S, the scratchpad's ending offset and status byte.
inline constexpr std::uint8_t endingoffsetmask = 0x1F;
inline constexpr std::uint8_t partialbit = 0x20;     // PF: the last byte was cut short
inline constexpr std::uint8_t authorisedbit = 0x80;  // AA: the scratchpad was copied

// Secure-subkey commands, each followed by an address byte and its complement.
inline constexpr std::uint8_t writepasswordcommand = 0x5A;  // echo the ID, then new ID and password
inline constexpr std::uint8_t writesubkeycommand = 0x99;    // password, then secure data
inline constexpr std::uint8_t readsubkeycommand = 0x66;     // password, then the secure data comes back
inline constexpr std::uint8_t writesubkeyscratchcommand = 0x96;
inline constexpr std::uint8_t readsubkeyscratchcommand = 0x69;

// Subkey address byte: subkey number in bits 6-7, offset in bits 0-5.
inline constexpr std::uint8_t subkeystride = 0x40;
inline constexpr std::uint8_t scratchpadsubkey = 3;  // the 64-byte scratchpad
inline constexpr std::uint8_t subkeypasswordoffset = 0x08;
inline constexpr std::uint8_t subkeydataoffset = 0x10;
inline constexpr int subkeysize = 64;
inline constexpr int subkeyidsize = 8;
inline constexpr int subkeypasswordsize = 8;

// Memory pages of 32 bytes; the clock-memory button's register page is page 16 (200h-21Fh).
inline constexpr int pagesize = 32;
inline constexpr std::uint8_t registerpage = 16;

// Register page offsets. The counts are 32 bits, least significant byte first.
inline constexpr std::uint8_t statusregister = 0;        // 200h
inline constexpr std::uint8_t controlregister = 1;       // 201h
inline constexpr std::uint8_t clockregister = 3;         // 203h-206h: seconds since 1970
inline constexpr std::uint8_t timerregister = 8;         // 208h-20Bh: elapsed seconds
inline constexpr std::uint8_t counterregister = 12;      // 20Ch-20Fh: cycles
inline constexpr std::uint8_t clockalarmregister = 17;   // 211h-214h
inline constexpr std::uint8_t timeralarmregister = 22;   // 216h-219h
inline constexpr std::uint8_t counteralarmregister = 26; // 21Ah-21Dh

// Status byte (200h): the three alarm flags, and their enables.
inline constexpr std::uint8_t statusrtf = 0x01;  // real-time clock alarm occurred
inline constexpr std::uint8_t statusetf = 0x02;  // elapsed timer alarm occurred
inline constexpr std::uint8_t statusccf = 0x04;  // cycle counter alarm occurred
inline constexpr std::uint8_t statusrte = 0x08;
inline constexpr std::uint8_t statusete = 0x10;
inline constexpr std::uint8_t statuscce = 0x20;
inline constexpr std::uint8_t statusalarms = statusrtf | statusetf | statusccf;

// Control byte (201h).
inline constexpr std::uint8_t controlwpr = 0x01;  // write-protect the real-time clock
inline constexpr std::uint8_t controlwpe = 0x02;  // write-protect the elapsed timer
inline constexpr std::uint8_t controlwpc = 0x04;  // write-protect the cycle counter
inline constexpr std::uint8_t controlro = 0x08;
inline constexpr std::uint8_t controlosc = 0x10;  // the oscillator runs
inline constexpr std::uint8_t controlman = 0x20;
inline constexpr std::uint8_t controlstp = 0x40;
inline constexpr std::uint8_t controldsl = 0x80;

}  // namespace buttons
