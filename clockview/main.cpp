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
  auto terminal = console::TerminalConsole::open(console::TerminalOptions{}, error);
  if (!terminal) {
    std::fprintf(stderr, "clockview: %s\n", error.c_str());
    return 2;
  }
  clockview::bindconsole(*terminal);
  const int status = clockview::run();
  std::fflush(stdout);
  return status;
}
