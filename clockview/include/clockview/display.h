// SPDX-License-Identifier: MIT
// The console that every screen of the program draws on and reads keys from.
#pragma once

#include "console/console.h"

namespace clockview {

// Bound once before the first screen: the terminal by main, a test console by a test.
// Lines for standard output go through con().printout, so that they show at the cursor
// while the screen is up; the last messages before an exit follow con().finish().
void bindconsole(console::Console& console);
console::Console& con();

}  // namespace clockview
