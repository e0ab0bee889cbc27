// SPDX-License-Identifier: MIT
// The register editor: the register page as six values and sixteen ON/OFF bits, edited in
// the page buffer and written back to the button on Alt-T.
#pragma once

#include <array>
#include <cstdint>

namespace clockview {

// Fields 0-7 times and dates (two a row), 8-9 counts, 10-17 the status bits of 200h and
// 18-25 the control bits of 201h, bit 7 first. 15, 16 and 17 (the alarm flags) are
// read-only and never current.
inline constexpr int fieldcount = 26;
inline constexpr int valuefields = 10;
inline constexpr int firstcount = 8;
inline constexpr int firstcontrol = 18;

extern int editfield;
extern std::uint8_t digitcount;
extern std::array<std::uint8_t, 10> digitbuffer;
// One count for each date-valued row: clock, clock alarm, timer, timer alarm.
extern std::array<std::uint32_t, 4> savedvalues;

// Working-window positions of every field, and the digits and register offset of the
// value fields.
extern const std::array<int, fieldcount> fieldcolumn;
extern const std::array<int, fieldcount> fieldrow;
extern const std::uint8_t fielddigits[valuefields];
extern const std::uint8_t fieldoffset[valuefields];

// Runs until Alt-T (page written back, then it returns) or Esc (program end, nothing
// written).
void registereditor();
// The editor's screen from the page buffer; sets savedvalues.
void registerscreen();
// clockvalue as its time and date, at the cursor.
void valueline();
// clockvalue into the field's four register bytes, least significant first.
void storefield(int field);
// As at program start.
void reseteditor();

}  // namespace clockview
