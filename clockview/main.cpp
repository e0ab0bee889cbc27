// SPDX-License-Identifier: MIT
#include <cstdio>
#include <string>

#include "buslink/buslink.h"
#include "clockview/display.h"
#include "clockview/memoryscreen.h"
#include "console/terminal.h"
#include "platform/openbus.h"

int main() {
  buslink::startrun(platform::openbusorexit("clockview"));
  std::string error;
  console::TerminalOptions options;
  // The main loop polls; an idle pass waits this long for a key, which keeps it at a few
  // per cent of a core on the simulated bus and the clock still within a pass or two of
  // the second. Queued keys are read without waiting.
  options.keywaitms = 20;
  auto terminal = console::TerminalConsole::open(options, error);
  if (!terminal) {
    std::fprintf(stderr, "clockview: %s\n", error.c_str());
    return 2;
  }
  clockview::bindconsole(*terminal);
  const int status = clockview::run();
  std::fflush(stdout);
  terminal.reset();  // a line about lost saves goes below the screen, not into it
  return platform::closebus("clockview", status);
}
