// SPDX-License-Identifier: MIT
#include "clockview/discovery.h"

#include "buttons/codes.h"
#include "clockview/display.h"
#include "clockview/memoryscreen.h"
#include "clockview/programend.h"

namespace clockview {

std::uint8_t deviceposition = 0;
std::uint8_t compatiblecount = 0;

namespace {

// portselect takes 1 to 3; the fourth attempt only ends the scan.
constexpr buslink::PortNumber lastportnumber = 4;

void wholescreencleared() {
  con().window(1, 1, 80, 25);
  con().clrscr();
}

// Down's step back: from the first compatible device to the last.
void stepback() {
  if (deviceposition == 1) {
    deviceposition = compatiblecount;
  } else {
    --deviceposition;
  }
}

}  // namespace

buslink::Truth iscompatible() {
  const std::uint8_t family = buslink::romimage()[0];
  con().printout("found family code:%X\n", family);
  return buttons::isclockmemory(family) ? 1 : 0;
}

void countcompatible() {
  compatiblecount = 0;
  if (!buslink::searchfirst()) return;
  if (iscompatible()) ++compatiblecount;
  while (buslink::searchnext()) {
    if (iscompatible()) ++compatiblecount;
  }
}

void nextcompatible() {
  int restarts = 0;
  for (;;) {
    if (buslink::searchnext()) {
      if (iscompatible()) {
        if (restarts > 0) {
          deviceposition = 1;
        } else {
          ++deviceposition;
        }
        return;
      }
    } else if (++restarts == 2) {
      nocompatible();
    }
  }
}

void prevcompatible() {
  countcompatible();
  while (buslink::searchnext()) {
  }
  stepback();
  // Every device counts here, compatible or not.
  for (int i = 0; i < deviceposition; ++i) (void)buslink::searchnext();
  if (iscompatible()) return;
  // Landed on another family: fall back to the first compatible device.
  for (buslink::Truth found = buslink::searchfirst(); found; found = buslink::searchnext()) {
    if (iscompatible()) {
      stepback();
      return;
    }
  }
  nocompatible();
}

void nocompatible() {
  wholescreencleared();
  // The terminal is given back first, so that the message stays on it.
  con().finish();
  con().printout("%s", nocompatiblemessage);
  buslink::keyclose();
  endprogram(1);
}

void startup() {
  // The screen keeps the colours it had at program start.
  wholescreencleared();
  // A tone below 19 Hz is ignored: this only makes sure the speaker is off.
  con().sound(0);
  con().delay(0);
  con().nosound();
  (void)buslink::zebcheck();

  bool found = false;
  for (buslink::PortNumber port = 1; port <= lastportnumber && !found; ++port) {
    if (!buslink::portselect(port)) continue;
    if (buslink::keyopen() && buslink::portok() && buslink::searchfirst()) found = true;
    buslink::keyclose();
  }
  if (!found) {
    con().finish();
    con().printout("%s", noportmessage);
    endprogram(1);
  }

  (void)buslink::keyopen();
  while (buslink::searchnext()) {
  }
  nextcompatible();
  deviceposition = 1;
  currentpage = 0;
}

}  // namespace clockview
