// SPDX-License-Identifier: MIT
#include "tools/arguments.h"

#include <string>
#include <string_view>

#include "vocabulary/text.h"

#ifndef ZEBKIT_VERSION
// Settles a command line before the program does its work: answerarguments returns a status when
// --help, --version or a refusal is the whole answer, and nothing when the program should run. The
// version falls back to this text when the build defines none.
#define ZEBKIT_VERSION "unknown"
#endif

namespace tools {

namespace {

std::string usageline(const ProgramFace& face) {
  std::string line = std::string("usage: ") + face.name + " [--help | --version";
  // Operands "PASSES" give "usage: busprobe [--help | --version | PASSES]".
  if (*face.operands != '\0') line += std::string(" | ") + face.operands;
  return line + "]";
}

// A negative number is an operand, not an option.
bool looksoption(std::string_view argument) {
  // "-" and "-1" are operands; "-h" and "--" are options.
  return argument.size() > 1 && argument[0] == '-' && (argument[1] < '0' || argument[1] > '9');
}

// A help that did not get out (a full disk, a closed pipe) is not a success.
int written(std::FILE* out, const ProgramFace& face, std::FILE* err) {
  // The flush forces buffered text out, so a full disk shows here; ferror also catches a write
  // that failed earlier.
  if (std::fflush(out) == 0 && std::ferror(out) == 0) return 0;
  std::fprintf(err, "%s: cannot write to standard output\n", face.name);
  return 1;
}

}  // namespace

std::optional<int> answerarguments(int argc, const char* const* argv, const ProgramFace& face, bool takesfirst,
                                   std::FILE* out, std::FILE* err) {
  if (argc < 2) return std::nullopt;
  const std::string_view first = argv[1];
  if (first == "--help") {
    std::fprintf(out, "%s\n%s", usageline(face).c_str(), face.help);
    return written(out, face, err);
  }
  if (first == "--version") {
    std::fprintf(out, "%s %s\n", face.name, ZEBKIT_VERSION);
    return written(out, face, err);
  }
  if (takesfirst && !looksoption(first)) return std::nullopt;
  // An ESC in the argument is shown as \x1B, so it cannot drive the terminal.
  const std::string shown = "'" + vocabulary::printable(first, 40) + "'";
  const std::string problem = looksoption(first) ? "unknown option " + shown : "takes no arguments, given " + shown;
  std::fprintf(err, "%s: %s; %s\n", face.name, problem.c_str(), usageline(face).c_str());
  return 2;
}

}  // namespace tools
