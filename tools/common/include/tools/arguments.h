// SPDX-License-Identifier: MIT
// The command line of a program that takes (almost) no arguments: --help and --version
// answer, anything else is refused, all before the bus is opened, so that no argument a
// program does not take reaches a port or the bus file.
#pragma once

#include <cstdio>
#include <optional>

namespace tools {

// What a program says of itself.
struct ProgramFace {
  const char* name;      // as it is run: "Clockset"
  const char* operands;  // its own arguments on the usage line, "" for none: "PASSES"
  const char* help;      // the text under the usage line of --help, each line ending in \n
};

// The status to end with when the arguments are the program's answer: 0 after --help (the
// usage line and `face.help` on `out`) or --version (name and version on `out`), 2 after
// one line on `err` for an argument the program does not take. Nothing when the program
// should run. With `takesfirst` the first argument, unless it looks like an option (a dash
// and then no digit), is the program's own and the ones after it are not looked at.
std::optional<int> answerarguments(int argc, const char* const* argv, const ProgramFace& face, bool takesfirst,
                                   std::FILE* out, std::FILE* err);

}  // namespace tools
