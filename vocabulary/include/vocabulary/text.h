// SPDX-License-Identifier: MIT
// Outside text (file contents, paths, arguments) as a message shows it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vocabulary {

// `text` as one line of bounded length: control bytes, broken UTF-8 and invisible or
// reordering characters as escapes (\n, \x1B, \u{202E}), a backslash doubled, cut after
// `limit` characters with "..." added.
std::string printable(std::string_view text, std::size_t limit = 40);

// The same escapes, but a backslash left as it is: for a whole message, whose quoted parts
// printable() escaped already.
std::string terminalsafe(std::string_view text, std::size_t limit);

// "1 byte", "32 bytes".
std::string bytecount(std::size_t count);

// A path as messages show it: escaped, never cut short of the longest path there is.
std::string shownpath(const std::string& path);

}  // namespace vocabulary
