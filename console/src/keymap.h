// SPDX-License-Identifier: MIT
// Terminal input, as ncurses reports it, turned into the PC's key codes.
#pragma once

#include <cstdint>
#include <span>

#include "console/screen.h"

namespace console {

// One result of wget_wch: a key code (KEY_UP, ...) or a character.
struct TermInput {
  bool keycode;
  std::uint32_t value;
};

// Decodes one burst of input, everything that was readable at once. An Esc followed in the
// same burst by a letter or digit is that Alt key; an Esc that ends the burst is a lone Esc.
// With metahighbit, a character 80h above a letter (what a terminal sending meta as the
// eighth bit gives in an 8-bit locale) is that Alt letter too.
void decodeinput(std::span<const TermInput> burst, KeyQueue& keys, bool metahighbit);

// The scan code of the key that gives this letter or digit, or 0.
std::uint8_t altscancode(std::uint32_t character);

}  // namespace console
