// SPDX-License-Identifier: MIT
// The writes' token: made at start into a private file, or read from one of the user's own.
#pragma once

#include <string>

namespace web {

// 32 random bytes as 64 hex digits.
std::string newtoken();
// Writes `token` to `path` as one line, private (0600) from its first byte: a new file
// beside it renamed over the name, never through a symbolic link. Throws SettingsError.
void writetoken(const std::string& path, const std::string& token);
// The first line of `path`. Refuses a file that others may read or write, or that belongs
// to another user, and a token shorter than 16 characters. Throws SettingsError.
std::string readtoken(const std::string& path);
// Whether `given` is `token`, in a time that does not tell how much of it matched.
bool sametoken(const std::string& given, const std::string& token);

}  // namespace web
