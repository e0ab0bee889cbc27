// SPDX-License-Identifier: MIT
// The subkey programming tool: gives subkey 0 of every KT5102-compatible button a
// new ID field, password and secure data, and reads it back.
#pragma once

#include <cstdio>

namespace vaultset {

inline constexpr int wordsize = 80;  // a word of at most 79 characters and its zero

// The tool on the platform bound with buslink::startrun. With `hidepassword`
// (`in` is a terminal) the password is typed without echo. Returns the exit status.
int run(std::FILE* in, std::FILE* out, bool hidepassword);

// One white-space-delimited word into `word`, cleared first; false at end of input.
// Characters of a longer word past the 79th are dropped, so the next word read is
// the next one typed.
bool readword(std::FILE* in, char (&word)[wordsize]);

}  // namespace vaultset
