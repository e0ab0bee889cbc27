// SPDX-License-Identifier: MIT
// How zeb writes bytes and times, and reads them from the command line.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "vocabulary/hex.h"

namespace zeb {

// A command line that does not say what to do: status 2 with the command's usage.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A file that cannot be read or written: status 1.
struct FileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// An argument as messages show it: in quotes, control bytes and invisible characters as
// escapes (\n, \x1B), cut after 64 characters with "..." added.
std::string shown(std::string_view text);
// A whole message as it goes to standard error: one line, no byte that a terminal acts
// on, at most a few hundred characters.
std::string oneline(std::string_view message);

// "4865..." as the bus file keeps bytes.
using vocabulary::hextext;

// Local time as "2026-12-31 00:00:00 +0000".
std::string localtext(std::chrono::sys_seconds time);

// Bytes for a field of `size`: TEXT as its bytes, or HEX (spaces optional); shorter is
// padded with 00h, longer is a UsageError naming `what`.
std::vector<std::uint8_t> fieldbytes(const std::string& text, bool hex, std::size_t size, const std::string& what);

// A whole number from 0 to `max`; UsageError naming `what`.
std::uint64_t parsecount(const std::string& text, std::uint64_t max, const std::string& what);
// now, now+N, now-N, seconds since 1970, or YYYY-MM-DDTHH:MM:SS (local time) with Z for UTC.
std::chrono::sys_seconds parsetime(const std::string& text, std::chrono::sys_seconds now);

}  // namespace zeb
