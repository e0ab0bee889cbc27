// SPDX-License-Identifier: MIT
#include <cstdio>
#include <string>

#include "zebkit/buslink.h"
#include "clockview/display.h"
#include "clockview/memoryscreen.h"
#include "console/terminal.h"
#include "tools/bus.h"
#include "tools/arguments.h"

namespace {
constexpr tools::ProgramFace face{"clockview", "",
    "A full-screen clock and memory demo for the KT6208/KT6241 buttons behind LPT1\n"
    "to LPT3; needs a terminal of at least 80 x 25.\n"
    "\n"
    "The bus is the one ZEB_BUS names (default: a simulated bus, kept in\n"
    "~/.local/state/zebkit/bus.json); ZEB_WAIT waits for a bus in use.\n"
    "See clockview(1).\n"};
}  // namespace

int main(int argc, char** argv) {
  if (const auto answered = tools::answerarguments(argc, argv, face, false, stdout, stderr)) return *answered;
  buslink::startrun(tools::openbusorexit("clockview"));
  console::TerminalOptions options;
  // The main loop polls; an idle pass waits this long for a key. A key that comes in the
  // wait ends it at once, so this only sets how often an idle pass runs: the clock is
  // drawn within two passes of its second, and on an adapter, where each pass polls
  // about 33 ms with interrupts masked to see the close, the program keeps under a fifth
  // of a core. Queued keys are read without waiting.
  options.keywaitms = 100;
  auto opened = console::TerminalConsole::open(options);
  if (!opened) {
    std::fprintf(stderr, "clockview: %s\n", opened.reason().c_str());
    return 2;
  }
  std::unique_ptr<console::TerminalConsole> terminal = opened.take();
  tools::holdbusmessages();
  clockview::bindconsole(*terminal);
  const int status = clockview::run();
  std::fflush(stdout);
  terminal.reset();  // the lines about failed saves go below the screen, not into it
  return tools::closebus("clockview", status);
}
