// SPDX-License-Identifier: MIT
// Code page 437, the character set of the PC's text screen, as Unicode.
#pragma once

#include <cstdint>
#include <string>

namespace console {

// The glyph the PC shows for a byte; 00h shows as a blank.
char32_t cp437unicode(std::uint8_t code);

// The byte 80h-FFh whose glyph is this character, or -1. Below 80h only ASCII counts.
int cp437byte(char32_t character);

// Appends the UTF-8 form of the glyph of a byte.
void appendutf8(std::string& text, std::uint8_t code);

}  // namespace console
