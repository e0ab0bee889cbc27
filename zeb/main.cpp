// SPDX-License-Identifier: MIT
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <iostream>

#include "text.h"
#include "zeb.h"

namespace {

volatile std::sig_atomic_t stopped = 0;
termios savedterminal;
volatile std::sig_atomic_t echooff = 0;

void onstop(int) { stopped = 1; }

// Interrupted while the password is typed: the terminal gets its echo back first.
void onpasswordsignal(int signal) {
  if (echooff) {
    tcsetattr(STDIN_FILENO, TCSANOW, &savedterminal);
    // The line the prompt began ends, as an echoed ^C would end it.
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, "\n", 1);
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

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
  termios quiet{};
  if (tcgetattr(STDIN_FILENO, &savedterminal) != 0) return std::nullopt;
  quiet = savedterminal;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // Echo off before the prompt shows, so nothing typed after it is seen.
  catchsignals(onpasswordsignal);
  echooff = 1;
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  std::cerr << prompt << std::flush;
  std::string line;
  const bool got = static_cast<bool>(std::getline(std::cin, line));
  tcsetattr(STDIN_FILENO, TCSANOW, &savedterminal);
  echooff = 0;
  catchsignals(SIG_DFL);
  std::cerr << '\n';
  if (!got) return std::nullopt;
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
  zeb::Environment environment;
  if (const char* bus = std::getenv("ZEB_BUS")) environment.zebbus = bus;
  if (const char* trace = std::getenv("ZEB_TRACE"); trace != nullptr && trace[0] != '\0') environment.trace = trace;
  environment.password = password;
  environment.watching = [] {
    static const bool caught = (catchsignals(onstop), true);
    (void)caught;
    return stopped == 0 && !readergone();
  };
  environment.progress = isatty(STDERR_FILENO) == 1;
  environment.in = &std::cin;

  const int status = zeb::run(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr, environment);
  std::cout.flush();
  if (!std::cout) {
    // A full disk or a closed pipe must not pass for a listing.
    std::cerr << "zeb: cannot write to standard output\n";
    return status == 0 ? 1 : status;
  }
  return status;
}
