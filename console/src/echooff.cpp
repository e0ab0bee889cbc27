// SPDX-License-Identifier: MIT
#include "console/echooff.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iterator>

namespace console {

namespace {

// Echo is switched off only while the password is typed; these put it back if a
// signal ends the program meanwhile.
constexpr int restoresignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
int echofd = -1;
termios echosaved;
struct sigaction previousaction[std::size(restoresignals)];

void restoreecho(int signal) {
  tcsetattr(echofd, TCSANOW, &echosaved);
  // The line the prompt began ends, as an echoed ^C would end it.
  [[maybe_unused]] const ssize_t written = write(echofd, "\n", 1);
  for (std::size_t i = 0; i < std::size(restoresignals); ++i)
    if (restoresignals[i] == signal) sigaction(signal, &previousaction[i], nullptr);
  // Delivered with the previous disposition once this handler returns.
  raise(signal);
}

// Stopped by Ctrl-Z, the job gives the shell its echo back; going on, it hides the rest of
// the password again.
termios echohidden;
struct sigaction previousstop, previouscontinue;
bool stopinstalled = false;
void stopwithecho(int signal);

void catchstop() {
  struct sigaction action {};
  action.sa_handler = stopwithecho;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // the read of the password goes on after the stop
  stopinstalled = sigaction(SIGTSTP, &action, nullptr) == 0;
}

void stopwithecho(int signal) {
  const int saved = errno;
  tcsetattr(echofd, TCSANOW, &echosaved);
  sigaction(signal, &previousstop, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);  // stops here until SIGCONT
  catchstop();
  errno = saved;
}

void hideagain(int) {
  const int saved = errno;
  tcsetattr(echofd, TCSANOW, &echohidden);
  errno = saved;
}

}  // namespace

EchoOff::EchoOff(int fd) {
  termios settings;
  if (tcgetattr(fd, &settings) != 0) return;
  echofd = fd;
  echosaved = settings;
  for (std::size_t i = 0; i < std::size(restoresignals); ++i) {
    struct sigaction action {};
    action.sa_handler = restoreecho;
    sigemptyset(&action.sa_mask);
    sigaction(restoresignals[i], nullptr, &previousaction[i]);
    // A signal the caller ignores stays ignored.
    installed_[i] = previousaction[i].sa_handler != SIG_IGN &&
                    sigaction(restoresignals[i], &action, nullptr) == 0;
  }
  // The Enter that ends the password still moves to a new line.
  settings.c_lflag &= static_cast<tcflag_t>(~ECHO);
  settings.c_lflag |= ECHONL;
  echohidden = settings;
  sigaction(SIGTSTP, nullptr, &previousstop);
  if (previousstop.sa_handler != SIG_IGN) catchstop();
  struct sigaction resume {};
  resume.sa_handler = hideagain;
  sigemptyset(&resume.sa_mask);
  resume.sa_flags = SA_RESTART;
  continueinstalled_ = sigaction(SIGCONT, &resume, &previouscontinue) == 0;
  active_ = tcsetattr(fd, TCSANOW, &settings) == 0;
}

EchoOff::~EchoOff() {
  if (echofd < 0) return;
  if (stopinstalled) sigaction(SIGTSTP, &previousstop, nullptr);
  stopinstalled = false;
  if (continueinstalled_) sigaction(SIGCONT, &previouscontinue, nullptr);
  if (active_) tcsetattr(echofd, TCSANOW, &echosaved);
  for (std::size_t i = 0; i < std::size(restoresignals); ++i)
    if (installed_[i]) sigaction(restoresignals[i], &previousaction[i], nullptr);
  echofd = -1;
}

}  // namespace console
