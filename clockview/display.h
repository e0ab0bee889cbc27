// The console that every screen of the program draws on and reads keys from.
#pragma once

#include "console/console.h"

namespace clockview {

// Bound once before the first screen: the terminal by main, a test console by a test.
void bindconsole(console::Console& console);
console::Console& con();

}  // namespace clockview
