// SPDX-License-Identifier: MIT
// Running a program of the kit as a user would: piped standard input, captured output,
// a bus file of its own, and a deadline after which it counts as hung.
#pragma once

#include <string>
#include <vector>

namespace faults {

struct ProgramRun {
  std::string out;
  std::string err;
  int status = -1;     // exit status, when it exited
  int signal = 0;      // the signal that ended it, when one did
  bool timedout = false;
  double seconds = 0;
};

// Runs `program` with `args`, `input` on its standard input (closed afterwards, so the
// program meets end of input), ZEB_BUS=sim:`busfile`, TZ=UTC, and kills its process group
// once `timeoutseconds` have passed.
ProgramRun runprogram(const std::string& program, const std::vector<std::string>& args, const std::string& input,
               const std::string& busfile, double timeoutseconds);
// The same on the bus that `zebbus` names (a ZEB_BUS value), with XDG_STATE_HOME=`statefolder`.
ProgramRun runprogramon(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                        const std::string& zebbus, const std::string& statefolder, double timeoutseconds);

// What went wrong with a run as a process, or empty: a hang, a signal, a sanitizer report.
std::string processfault(const ProgramRun& run);

// A folder for bus files: /dev/shm when there is one, since every save of a bus file
// is fsynced, else the test temporary folder.
std::string scratchfolder(const std::string& name);
void removefolder(const std::string& path);

std::string readfile(const std::string& path);
void writefile(const std::string& path, const std::string& text);

}  // namespace faults
