// SPDX-License-Identifier: MIT
// The bus survey: lists every button behind the three ports, pass after pass.
#pragma once

#include <cstdint>
#include <cstdio>

namespace busprobe {

// The survey on the platform bound with buslink::startrun. Returns the exit status.
int run(int argc, const char* const* argv, std::FILE* out);

// The pass count that the first argument asks for: its low 16 bits, signed.
std::int16_t passcount(int argc, const char* const* argv);

// The device exercise for the family of the button in the ROM buffer, if it has one.
void exercise(std::uint8_t family, std::FILE* out);

}  // namespace busprobe
