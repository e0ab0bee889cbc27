// SPDX-License-Identifier: MIT
/// @file
/// For a program of one's own that drives the bus through the plain functions
/// (zebkit/buslink.h): the bus that ZEB_BUS names, opened, traced and closed as zebkit's own
/// programs do it.
///
/// @code
/// int main() {
///   buslink::startrun(zebkit::openbusorexit("listbus"));
///   // ... portselect, keyopen, searchfirst ...
///   return zebkit::closebus("listbus", 0);
/// }
/// @endcode
///
/// These are for a program's main: on failure they print one line on standard error and end
/// the process. A program that wants to handle the failure itself uses zebkit::Bus.
#pragma once

#include "zebkit/export.h"

namespace buslink ZEBKIT_EXPORT {
class Link;
}

namespace zebkit ZEBKIT_EXPORT {

/// The bus that ZEB_BUS names (unset: the simulated bus in the default bus file), with
/// ZEB_TRACE's trace when it is set, kept until closebus or the end of the process (also
/// through exit()). Makes sure first that descriptors 0, 1 and 2 are open. ZEB_WAIT=SECONDS
/// waits that long for a bus file that another program holds, in turn with others that
/// wait; unset, a bus in use is refused at once. On any failure: "PROGRAM: why" on standard
/// error and exit status 2. Give the link to buslink::startrun.
buslink::Link& openbusorexit(const char* program);

/// For a program whose screen covers the terminal, once it is up: the simulated bus's
/// complaints about failed saves, and the serial master's faults, wait until closebus
/// instead of going under the screen.
void holdbusmessages();

/// The status a run ends with when a device write went on without its save of the bus file.
inline constexpr int lostsavestatus = 3;

/// For the end of main: closes the bus of openbusorexit, saving what is unsaved, and gives
/// the status to end with: `status`, or lostsavestatus in place of 0 when a save of the run
/// failed, after one line on standard error that counts the writes concerned.
int closebus(const char* program, int status);

}  // namespace zebkit
