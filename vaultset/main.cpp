// SPDX-License-Identifier: MIT
#include <unistd.h>

#include <cstdio>

#include "zebkit/buslink.h"
#include "tools/bus.h"
#include "tools/arguments.h"

namespace {
// Starts the subkey tool: the arguments are answered before the bus is opened, the bus is bound
// before the tool runs, and it is closed last.
constexpr tools::ProgramFace face{"Vaultset", "",
    "Programs subkey 0 of every KT5102/KT5137 button behind LPT1 to LPT3 with an ID,\n"
    "a password and secure data read from standard input.\n"
    "\n"
    "The bus is the one ZEB_BUS names (default: a simulated bus, kept in\n"
    "~/.local/state/zebkit/bus.json); ZEB_WAIT waits for a bus in use.\n"
    "See Vaultset(1).\n"};
}  // namespace
#include "vaultset/vaultset.h"

int main(int argc, char** argv) {
  if (const auto answered = tools::answerarguments(argc, argv, face, false, stdout, stderr)) return *answered;
  buslink::startrun(tools::openbusorexit("Vaultset"));
  const int status = vaultset::run(stdin, stdout, isatty(STDIN_FILENO) != 0);
  // Puts the tool's output ahead of the lines closebus may write to standard error.
  std::fflush(stdout);
  // A failed save turns status 0 into lostsavestatus.
  return tools::closebus("Vaultset", status);
}
