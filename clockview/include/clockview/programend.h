// SPDX-License-Identifier: MIT
// Ending the program from inside a screen or a device walk. The status unwinds to the
// program entry, which gives the terminal back and returns it, so that main's cleanup (the
// bus file, the terminal) runs as after a normal return, and a test can run the program.
#pragma once

namespace clockview {

struct ProgramEnd {
  int status;
};

[[noreturn]] inline void endprogram(int status) { throw ProgramEnd{status}; }

}  // namespace clockview
