// SPDX-License-Identifier: MIT
// The clock-setting tool: sets the clock of every KT6208-compatible button to
// the calendar time, reads it back, and writes one typed word into page 0.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>

namespace clockset {

inline constexpr int wordsize = 80;  // a word of at most 79 characters and its zero

// Calendar seconds since 1970 (UTC).
using CalendarTime = std::function<std::int64_t()>;
// A calendar time as local-time text, ending with a line end.
using LocalTimeText = std::function<std::string(std::int64_t)>;

// The tool on the platform bound with buslink::startrun. Returns the exit status:
// 1 at the first failed device operation, else 0.
int run(std::FILE* in, std::FILE* out, const CalendarTime& calendarnow, const LocalTimeText& localtext);

// "Thu Dec 31 00:00:00 2026\n": day and month names, then the fields of `fields`.
std::string timetext(const std::tm& fields);
// The host's conversion: `seconds` in the host's time zone.
std::string hostlocaltext(std::int64_t seconds);

// One white-space-delimited word into `word`, cleared first; false at end of input.
// Characters of a longer word past the 79th are dropped, so the next word read is
// the next one typed.
bool readword(std::FILE* in, char (&word)[wordsize]);

}  // namespace clockset
