// SPDX-License-Identifier: MIT
// Runs a check in a child process that has given up root, as an ordinary user runs.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace parport::testing {

inline bool isroot() { return geteuid() == 0; }

// The child's exit status: what `check` returned, or 99 when root could not be dropped.
inline int rununprivileged(const std::function<int()>& check) {
  const pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
    _exit(check());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

}  // namespace parport::testing
