// SPDX-License-Identifier: MIT
#include "clockview/calendar.h"

#include <gtest/gtest.h>

#include <array>
#include <ctime>
#include <vector>

namespace clockview {
namespace {

struct DateCase {
  DateRecord date;
  TimeRecord time;
  std::uint32_t count;
  bool back;  // secstodate gives the date again
};

DateRecord d(int month, int day, int year) {
  return {static_cast<std::uint16_t>(year), static_cast<std::uint8_t>(day),
          static_cast<std::uint8_t>(month)};
}
TimeRecord t(int hour, int minute, int second) {
  TimeRecord r;
  r.hour = static_cast<std::uint8_t>(hour);
  r.minute = static_cast<std::uint8_t>(minute);
  r.second = static_cast<std::uint8_t>(second);
  return r;
}

TEST(Calendar, KnownDatesAndCounts) {
  const DateCase cases[] = {
      {d(1, 1, 1970), t(0, 0, 0), 0, true},
      {d(2, 29, 1972), t(23, 59, 59), 68255999, true},
      {d(12, 31, 1999), t(23, 59, 59), 946684799, true},
      {d(3, 1, 2000), t(0, 0, 0), 951868800, true},
      {d(6, 15, 2025), t(12, 0, 0), 1749988800, true},
      {d(1, 19, 2038), t(3, 14, 7), 2147483647, true},
      {d(1, 19, 2038), t(3, 14, 8), 2147483648u, false},
      {d(2, 6, 2106), t(6, 28, 15), 0xFFFFFFFFu, false},
      {d(3, 0, 2020), t(0, 0, 0), 1582934400, false},   // as 02/29/2020
      {d(0, 15, 2020), t(0, 0, 0), 1579046400, false},  // as 01/15/2020
      {d(2, 31, 2021), t(0, 0, 0), 1614729600, false},  // as 03/03/2021
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.date.month) << "/" << int(c.date.day) << "/"
                                    << c.date.year);
    EXPECT_EQ(datetosecs(c.date, c.time), c.count);
    if (!c.back) continue;
    DateRecord date;
    TimeRecord time;
    secstodate(c.count, date, time);
    EXPECT_EQ(date.year, c.date.year);
    EXPECT_EQ(date.month, c.date.month);
    EXPECT_EQ(date.day, c.date.day);
    EXPECT_EQ(time.hour, c.time.hour);
    EXPECT_EQ(time.minute, c.time.minute);
    EXPECT_EQ(time.second, c.time.second);
  }
}

TEST(Calendar, OutOfRangeFieldsGiveTheSameCountAsTheDateTheyMean) {
  const std::pair<DateRecord, DateRecord> same[] = {
      {d(3, 0, 2020), d(2, 29, 2020)},
      {d(0, 15, 2020), d(1, 15, 2020)},
      {d(2, 31, 2021), d(3, 3, 2021)},
      {d(5, 0, 1999), d(4, 30, 1999)},
      {d(4, 31, 2001), d(5, 1, 2001)},
  };
  for (const auto& [odd, plain] : same) {
    EXPECT_EQ(datetosecs(odd, t(1, 2, 3)), datetosecs(plain, t(1, 2, 3)))
        << int(odd.month) << "/" << int(odd.day) << "/" << odd.year;
  }
}

// Both ways over the whole range, against the C library's own calendar, which agrees with
// the four-year rule from 1970 to 2038 since 2000 is a leap year under both.
TEST(Calendar, ConversionsAreInverseUpToTheTopBit) {
  std::vector<std::uint32_t> counts;
  for (std::uint64_t c = 0; c <= 0x7FFFFFFF; c += 7919) counts.push_back(static_cast<std::uint32_t>(c));
  for (int year : {1970, 1971, 1972, 1973, 1999, 2000, 2001, 2035, 2036, 2037}) {
    std::tm first{};
    first.tm_year = year - 1900;
    first.tm_mday = 1;
    const auto start = static_cast<std::uint32_t>(timegm(&first));
    for (std::uint32_t day = 0; day < 367; ++day) {
      const std::uint32_t boundary = start + day * 86400;
      if (boundary > 0) counts.push_back(boundary - 1);
      counts.push_back(boundary);
    }
  }
  for (std::uint32_t c = 0x7FFFFFFF - 200000; c != 0x80000000u; ++c) counts.push_back(c);

  for (std::uint32_t count : counts) {
    DateRecord date;
    TimeRecord time;
    time.hundredths = 77;
    secstodate(count, date, time);
    const std::time_t when = count;
    std::tm utc{};
    gmtime_r(&when, &utc);
    ASSERT_EQ(date.year, utc.tm_year + 1900) << count;
    ASSERT_EQ(date.month, utc.tm_mon + 1) << count;
    ASSERT_EQ(date.day, utc.tm_mday) << count;
    ASSERT_EQ(time.hour, utc.tm_hour) << count;
    ASSERT_EQ(time.minute, utc.tm_min) << count;
    ASSERT_EQ(time.second, utc.tm_sec) << count;
    ASSERT_EQ(time.hundredths, 77) << count;
    ASSERT_EQ(datetosecs(date, time), count);
  }
}

TEST(Calendar, TopBitLeavesTheRecordsAlone) {
  for (std::uint32_t count : {0x80000000u, 0x80000001u, 0xFFFFFFFFu}) {
    DateRecord date = d(7, 4, 1999);
    TimeRecord time = t(8, 9, 10);
    time.hundredths = 11;
    secstodate(count, date, time);
    EXPECT_EQ(date.year, 1999);
    EXPECT_EQ(date.month, 7);
    EXPECT_EQ(date.day, 4);
    EXPECT_EQ(time.hour, 8);
    EXPECT_EQ(time.minute, 9);
    EXPECT_EQ(time.second, 10);
    EXPECT_EQ(time.hundredths, 11);
  }
}

TEST(Calendar, LoadValueReadsLeastSignificantByteFirst) {
  std::array<std::uint8_t, 32> registers{};
  const std::uint32_t noon = 1749988800;  // 06/15/2025 12:00:00
  for (int i = 0; i < 4; ++i) registers[3 + i] = static_cast<std::uint8_t>(noon >> (8 * i));
  for (int i = 0; i < 4; ++i) registers[22 + i] = i == 3 ? 0x80 : 0x00;
  clocktime = t(1, 1, 1);
  clocktime.hundredths = 42;
  loadvalue(registers, 3);
  EXPECT_EQ(clockvalue, noon);
  EXPECT_EQ(clockdate.month, 6);
  EXPECT_EQ(clockdate.day, 15);
  EXPECT_EQ(clockdate.year, 2025);
  EXPECT_EQ(clocktime.hour, 12);
  EXPECT_EQ(clocktime.minute, 0);
  EXPECT_EQ(clocktime.second, 0);
  EXPECT_EQ(clocktime.hundredths, 42);

  loadvalue(registers, 22);  // top bit set: the value changes, the records stay
  EXPECT_EQ(clockvalue, 0x80000000u);
  EXPECT_EQ(clockdate.year, 2025);
  EXPECT_EQ(clocktime.hour, 12);
}

}  // namespace
}  // namespace clockview
