// SPDX-License-Identifier: MIT
#include <cstdio>

#include "busprobe/busprobe.h"
#include "zebkit/buslink.h"
#include "tools/bus.h"
#include "tools/arguments.h"

namespace {
constexpr tools::ProgramFace face{"busprobe", "PASSES",
    "Surveys the ZEB bus behind LPT1 to LPT3, PASSES times on each port (default 1):\n"
    "lists the ROM data of every button, dumps the scratchpad of secure-subkey buttons\n"
    "and fills and reads back the memory of family 0Ch buttons.\n"
    "\n"
    "The bus is the one ZEB_BUS names (default: a simulated bus, kept in\n"
    "~/.local/state/zebkit/bus.json); ZEB_WAIT waits for a bus in use.\n"
    "See busprobe(1).\n"};
}  // namespace

int main(int argc, char** argv) {
  if (const auto answered = tools::answerarguments(argc, argv, face, true, stdout, stderr)) return *answered;
  buslink::startrun(tools::openbusorexit("busprobe"));
  const int status = busprobe::run(argc, argv, stdout);
  std::fflush(stdout);
  return tools::closebus("busprobe", status);
}
