// SPDX-License-Identifier: MIT
// Start-up and the walk between compatible buttons. The current device is the one whose
// ROM data the library's search holds: moving to another device means leaving the search
// standing on it.
#pragma once

#include <cstdint>

#include "zebkit/buslink.h"

namespace clockview {

inline constexpr char noportmessage[] = "Unable to find any buttons on any port\n";
inline constexpr char nocompatiblemessage[] =
    "\nAt least one KT6208-compatible device must be connected\n";

// Place of the current device among the compatible ones, from 1 in search order.
extern std::uint8_t deviceposition;
// Compatible devices seen by the last countcompatible walk.
extern std::uint8_t compatiblecount;

// Clears the screen, silences the speaker, finds the first port whose bus answers and
// makes its first compatible device current; ends the program with status 1 otherwise.
void startup();
// Family 04h or 84h in the ROM buffer; writes a trace line for every device tested.
buslink::Truth iscompatible();
// Walks the whole bus, leaving the search restarted.
void countcompatible();
// Up: the next compatible device, wrapping to the first; ends the program when none answers.
void nextcompatible();
// Down: the previous compatible device, wrapping to the last.
void prevcompatible();
// Clears the screen, says that a compatible device is needed, ends with status 1.
[[noreturn]] void nocompatible();

}  // namespace clockview
