// SPDX-License-Identifier: MIT
#include <cstdio>

#include "zebkit/buslink.h"
#include "clockset/clockset.h"
#include "table/openbus.h"
#include "tools/bus.h"
#include "tools/arguments.h"

namespace {
constexpr tools::ProgramFace face{"Clockset", "",
    "Sets the clock of every KT6208/KT6241 button behind LPT1 to LPT3 to this\n"
    "computer's time and writes a word read from standard input into its page 0.\n"
    "\n"
    "The bus is the one ZEB_BUS names (default: a simulated bus, kept in\n"
    "~/.local/state/zebkit/bus.json); ZEB_WAIT waits for a bus in use.\n"
    "See Clockset(1).\n"};
}  // namespace

int main(int argc, char** argv) {
  if (const auto answered = tools::answerarguments(argc, argv, face, false, stdout, stderr)) return *answered;
  buslink::startrun(tools::openbusorexit("Clockset"));
  const int status = clockset::run(stdin, stdout, table::hostcalendar, clockset::hostlocaltext);
  std::fflush(stdout);
  return tools::closebus("Clockset", status);
}
