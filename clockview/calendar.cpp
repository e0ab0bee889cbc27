// SPDX-License-Identifier: MIT
#include "clockview/calendar.h"

#include "boundary/bytes.h"

namespace clockview {

// Converts between a count of seconds and calendar fields in whole days, numbering years from 1968
// so that each four-year cycle opens with its leap year. loadvalue decodes a count from register
// bytes and passes it through secstodate into the shared records; datetosecs goes the other way on
// records its caller supplies.
TimeRecord clocktime;
DateRecord clockdate;
std::uint32_t clockvalue = 0;

namespace {
constexpr std::uint32_t secondsperday = 86400;
constexpr std::uint32_t daysbefore1970 = 731;  // 1968 and 1969, counted from 1968-01-01
constexpr std::uint32_t daysperfouryears = 1461;  // leap year first
}  // namespace

std::uint32_t datetosecs(const DateRecord& date, const TimeRecord& time) {
  const auto years = static_cast<std::int16_t>(date.year - 1968);
  const int leap = date.month > 2 && years % 4 == 0 ? 1 : 0;
  const int leapdays = (years - 1) / 4;  // truncated toward zero
  // leapdays covers earlier years and leap the current one: 1972-03-01 has years 4, so 730 + 0 +
  // 59 + 1 + 1 - 1 = 790 days.
  const auto days = static_cast<std::uint16_t>((years - 2) * 365 + leapdays +
                                               monthstart[date.month] + date.day + leap - 1);
  return days * secondsperday + time.second +
         (static_cast<std::uint32_t>(time.hour) * 60 + time.minute) * 60;
}

void secstodate(std::uint32_t count, DateRecord& date, TimeRecord& time) {
  if (count & 0x80000000u) return;
  const std::uint32_t days = count / secondsperday;
  const std::uint32_t seconds = count - days * secondsperday;
  // Counting in quarter days keeps the division in integers: day 0 gives 2924, so years is 2 and
  // dayofyear is 2 / 4 = 0.
  const std::uint32_t quarterdays = (days + daysbefore1970) * 4;
  const std::uint32_t years = quarterdays / daysperfouryears;
  const std::uint32_t dayofyear = (quarterdays - years * daysperfouryears) / 4;
  int month = 12;
  std::uint32_t start = 0;
  for (; month >= 1; --month) {
    start = monthstart[month] + (month > 2 && years % 4 == 0 ? 1 : 0);
    if (dayofyear >= start) break;
  }
  date.month = static_cast<std::uint8_t>(month);
  date.day = static_cast<std::uint8_t>(dayofyear - start + 1);
  date.year = static_cast<std::uint16_t>(years + 1968);
  const std::uint32_t hour = seconds / 3600;
  const std::uint32_t minute = (seconds - hour * 3600) / 60;
  time.hour = static_cast<std::uint8_t>(hour);
  time.minute = static_cast<std::uint8_t>(minute);
  time.second = static_cast<std::uint8_t>(seconds - minute * 60 - hour * 3600);
}

// The offset must be at most 28, since four bytes are read. With the top bit set only clockvalue
// changes, so callers test it before using the records.
void loadvalue(std::span<const std::uint8_t, 32> registers, std::uint8_t offset) {
  clockvalue = buslink::readcount(registers.data() + offset);
  secstodate(clockvalue, clockdate, clocktime);
}

}  // namespace clockview
