// SPDX-License-Identifier: MIT
// Hidden input for a password typed on a terminal, shared by the programs that ask for one.
#pragma once

namespace console {

// Echo off on the terminal at `fd` for the object's lifetime (the Enter that ends the line
// still moves to a new one). A signal that ends the program meanwhile gives the echo back
// first; Ctrl-Z gives it back while the job is stopped, and going on hides the rest again.
// Not a terminal: does nothing. One at a time in a process.
class EchoOff {
 public:
  explicit EchoOff(int fd);
  ~EchoOff();
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

  // Whether echo is off: false when `fd` is not a terminal.
  bool active() const { return active_; }

 private:
  bool active_ = false;
  bool continueinstalled_ = false;
  bool installed_[4] = {};
};

}  // namespace console
