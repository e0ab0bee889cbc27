// SPDX-License-Identifier: MIT
// Clock register counts (seconds since 1970-01-01 00:00:00) to dates and back, on whole
// days with years counted from 1968, the first leap year before 1970.
#pragma once

#include <cstdint>
#include <span>

#include "console/console.h"

namespace clockview {

// Minute, hour, hundredths, second: the time of day as the console reads it, so the main
// loop's time poll fills the same record. The conversions never touch the hundredths.
using TimeRecord = console::TimeOfDay;

struct DateRecord {
  std::uint16_t year = 0;  // all four digits
  std::uint8_t day = 0;
  std::uint8_t month = 0;  // 1 = January
};

// Days of a common year before the first of each month; month 0 counts like January.
inline constexpr std::uint16_t monthstart[13] = {0,   0,   31,  59,  90,  120, 151,
                                                 181, 212, 243, 273, 304, 334};

// The program's one clock record, shared by the time poll, the live clock and the editor.
extern TimeRecord clocktime;
extern DateRecord clockdate;
// The register last loaded or entered; with its top bit set it has no date.
extern std::uint32_t clockvalue;

// The count for the date and time in the records, modulo 2^32. Fields are taken as they
// are: day 0 is the last of the month before, day 31 of a short month the next first.
// The month must be 0 to 12.
std::uint32_t datetosecs(const DateRecord& date, const TimeRecord& time);
// Fills year, month, day, hour, minute and second; a count with its top bit set leaves
// both records as they were.
void secstodate(std::uint32_t count, DateRecord& date, TimeRecord& time);
// The four register-page bytes at offset (least significant first) as clockvalue,
// converted into clockdate and clocktime.
void loadvalue(std::span<const std::uint8_t, 32> registers, std::uint8_t offset);

}  // namespace clockview
