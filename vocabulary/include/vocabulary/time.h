// SPDX-License-Identifier: MIT
// Times as every face prints them, and reads them back.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vocabulary {

// "2027-01-05T01:49:37Z": RFC 3339 in UTC, to the second (a fraction is dropped).
std::string timetext(std::chrono::system_clock::time_point time);

// The time of timetext's form (upper- or lower-case T and Z); nothing for any other text.
std::optional<std::chrono::sys_seconds> parsetime(std::string_view text);

}  // namespace vocabulary
