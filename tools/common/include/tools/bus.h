// SPDX-License-Identifier: MIT
// The bus of a program's main, from its open to its end: the glue that the programs share
// and that no library below them keeps (process globals, standard error, exit).
#pragma once

#include "zebkit/buslink/link.h"

namespace tools {

// The bus that ZEB_BUS names, traced into ZEB_TRACE when set, kept until closebus or the end
// of the process (also through exit()); otherwise one line "PROGRAM: WHY" on standard error
// and exit status 2. ZEB_WAIT=SECONDS waits that long for a bus file in use, served in turn;
// unset, a bus in use is refused at once. What the masters say while the bus is open (a
// failed save, a fault of the serial master) goes to standard error, a line each.
buslink::Link& openbusorexit(const char* program);

// For a program whose screen covers the terminal, once it is up: the masters' lines wait
// until closebus instead of going under the screen.
void holdbusmessages();

// A device write the program went on from without its save: the run ends with this status.
inline constexpr int lostsavestatus = 3;

// For the end of a program's main: closes the bus of openbusorexit, saving what is unsaved,
// writes the lines held, and returns the status to end with: `status`, or lostsavestatus in
// place of 0 when a save of the run failed, after one line on stderr that counts the writes
// concerned.
int closebus(const char* program, int status);

}  // namespace tools
