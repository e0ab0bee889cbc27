// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <iostream>

#include "console/echooff.h"
#include "text.h"
#include "zeb.h"

namespace {

volatile std::sig_atomic_t stopped = 0;

void onstop(int) { stopped = 1; }

void catchsignals(void (*handler)(int)) {
  struct sigaction action{};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a blocking call ends at the signal.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

// A reader that went away (`zeb watch | head -1`, a terminal hung up) ends watch, which
// would otherwise hold the bus until its next line met the closed pipe, perhaps never.
bool readergone() {
  pollfd out{STDOUT_FILENO, 0, 0};
  return poll(&out, 1, 0) == 1 && (out.revents & (POLLERR | POLLHUP)) != 0;
}

std::optional<std::string> terminalline(const std::string& prompt) {
  if (!isatty(STDIN_FILENO)) return std::nullopt;
  std::string line;
  bool got = false;
  {
    // Echo off before the prompt shows, so nothing typed after it is seen.
    const console::EchoOff hidden(STDIN_FILENO);
    std::cerr << prompt << std::flush;
    got = static_cast<bool>(std::getline(std::cin, line));
  }
  // The terminal moved to a new line for the Enter; an end of input did not.
  if (!got) {
    std::cerr << '\n';
    return std::nullopt;
  }
  return line;
}

std::optional<std::string> password(const std::string& prompt, bool confirm) {
  if (!isatty(STDIN_FILENO)) {
    // Piped: the first line, so a script never puts it on a command line.
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    return line;
  }
  const auto first = terminalline(prompt);
  if (!first || !confirm) return first;
  const auto again = terminalline("Again: ");
  if (!again || *again != *first) throw zeb::UsageError("the two passwords differ");
  return first;
}

}  // namespace

int main(int argc, char** argv) {
  // A closed standard output takes nothing: what the command prints is lost, and that is a
  // failure, not a success (the bus opens /dev/null in its place, for its own files' sake).
  if (fcntl(STDOUT_FILENO, F_GETFD) == -1 && errno == EBADF) std::cout.setstate(std::ios::badbit);
  zeb::Environment environment;
  if (const char* bus = std::getenv("ZEB_BUS")) environment.zebbus = bus;
  if (const char* wait = std::getenv("ZEB_WAIT")) environment.wait = wait;
  if (const char* trace = std::getenv("ZEB_TRACE"); trace != nullptr && trace[0] != '\0') environment.trace = trace;
  environment.password = password;
  environment.watching = [] {
    // A reader that goes away between two lines makes the next write fail with EPIPE
    // instead of killing the watch, which then ends as it would have at its check.
    static const bool caught = (catchsignals(onstop), std::signal(SIGPIPE, SIG_IGN), true);
    (void)caught;
    return stopped == 0 && !readergone();
  };
  environment.readergone = readergone;
  environment.progress = isatty(STDERR_FILENO) == 1;
  environment.in = &std::cin;

  const int status = zeb::run(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr, environment);
  std::cout.flush();
  if (!std::cout && status == zeb::donestatus && !readergone()) {
    // A full disk or a closed pipe must not pass for a listing.
    std::cerr << "zeb: cannot write to standard output\n";
    return zeb::outputstatus;
  }
  return status;
}
