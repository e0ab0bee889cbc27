// SPDX-License-Identifier: MIT
#include "runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

// Starts a program in a process group of its own, feeds it input through a pipe and gathers both
// outputs until they close or the deadline passes, then reaps it and records how it ended.
// runprogram only derives a bus name and state folder and hands over to runprogramon, which does
// the work with environment and drain. processfault judges the finished ProgramRun afterwards. The
// helpers at the end give tests a folder and whole-file reads and writes.
extern char** environ;

namespace faults {

namespace {

// The "=" belongs to each prefix: "TZ=" matches "TZ=CET" but leaves "TZDIR=/x" alone.
constexpr const char* replacednames[] = {"ZEB_BUS=", "ZEB_TRACE=", "TZ=", "LC_ALL=", "XDG_STATE_HOME="};

std::vector<std::string> environment(const std::string& zebbus, const std::string& statefolder) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry = *e;
    // The run's own bus, time zone and language; no trace of the caller's.
    const bool replaced = std::any_of(std::begin(replacednames), std::end(replacednames),
                                      [&](const char* name) { return entry.rfind(name, 0) == 0; });
    if (!replaced) env.emplace_back(entry);
  }
  env.push_back("ZEB_BUS=" + zebbus);
  env.push_back("TZ=UTC");
  env.push_back("LC_ALL=C");
  // Never the user's own bus, whatever a program does with the default.
  env.push_back("XDG_STATE_HOME=" + statefolder);
  return env;
}

// Takes one read of at most 8192 bytes; the poll loop comes back for more. End of file or a real
// error closes the descriptor and sets it to -1, which is how the loop learns that this stream is
// done.
void drain(int& fd, std::string& into) {
  char buffer[8192];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n > 0) {
    into.append(buffer, static_cast<std::size_t>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    close(fd);
    fd = -1;
  }
}

}  // namespace

ProgramRun runprogram(const std::string& program, const std::vector<std::string>& args, const std::string& input,
               const std::string& busfile, double timeoutseconds) {
  // "/tmp/x/bus.json" becomes the bus "sim:/tmp/x/bus.json" with "/tmp/x" as the state folder.
  return runprogramon(program, args, input, "sim:" + busfile, std::filesystem::path(busfile).parent_path().string(),
                      timeoutseconds);
}

ProgramRun runprogramon(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                        const std::string& zebbus, const std::string& statefolder, double timeoutseconds) {
  ProgramRun run;
  int in[2], out[2], err[2];
  // Close-on-exec matters for the write end of the input pipe: a program that inherited it would
  // never meet end of input. The copies dup2 makes do not carry the flag.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    run.err = std::string("pipe: ") + std::strerror(errno);
    return run;
  }
  std::vector<std::string> env = environment(zebbus, statefolder);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  // These pointers reach into env, which must stay unchanged until the exec.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  // A program that ends before it has read its input must not take the runner down with it.
  std::signal(SIGPIPE, SIG_IGN);
  const auto started = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    std::signal(SIGPIPE, SIG_DFL);  // an ignored signal would stay ignored across exec
    setpgid(0, 0);
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    execve(program.c_str(), argv.data(), envp.data());
    // _exit, so that the child does not flush stdio buffers copied from the parent.
    _exit(127);
  }
  // Set on both sides of the fork, so the group exists before kill(-pid) whichever process runs
  // first.
  setpgid(pid, pid);
  close(in[0]);
  // While the parent held a write end, its reads would never see end of file.
  close(out[1]);
  close(err[1]);
  // The input is a few words: it fits the pipe, and closing it gives end of input.
  for (std::size_t done = 0; done < input.size();) {
    const ssize_t n = write(in[1], input.data() + done, input.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  close(in[1]);

  const auto deadline = started + std::chrono::duration<double>(timeoutseconds);
  int outfd = out[0], errfd = err[0];
  while (outfd >= 0 || errfd >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      run.timedout = true;
      kill(-pid, SIGKILL);
      break;
    }
    // poll skips a negative descriptor, so a finished stream needs no special case. After EINTR
    // revents is still 0, and the loop just recomputes the time left.
    pollfd fds[2] = {{outfd, POLLIN, 0}, {errfd, POLLIN, 0}};
    if (poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    if (outfd >= 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) drain(outfd, run.out);
    if (errfd >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) drain(errfd, run.err);
  }
  if (outfd >= 0) close(outfd);
  if (errfd >= 0) close(errfd);
  int wstatus = 0;
  // Output closed but the process lives on (a child kept the pipes?): the deadline still holds.
  while (waitpid(pid, &wstatus, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      run.timedout = true;
      kill(-pid, SIGKILL);
      waitpid(pid, &wstatus, 0);
      break;
    }
    usleep(1000);
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) run.signal = WTERMSIG(wstatus);
  return run;
}

// Order matters: a run killed at its deadline also carries SIGKILL, and a sanitizer report is also
// standard error text. A nonzero exit status alone is no fault here.
std::string processfault(const ProgramRun& run) {
  if (run.timedout) return "did not end within its time limit";
  if (run.signal != 0) return std::string("died of signal ") + strsignal(run.signal);
  if (run.err.find("Sanitizer") != std::string::npos || run.err.find("runtime error") != std::string::npos)
    return "sanitizer report:\n" + run.err;
  if (!run.err.empty()) return "wrote to standard error:\n" + run.err;
  return {};
}

std::string scratchfolder(const std::string& name) {
  struct stat shm {};
  std::string base = testing::TempDir();
  if (stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) && access("/dev/shm", W_OK) == 0) base = "/dev/shm/";
  if (base.back() != '/') base += '/';
  // The process id keeps tests running in parallel apart; remove_all clears what an earlier
  // process with the same id left.
  const std::string path = base + name + "-" + std::to_string(getpid());
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
  return path;
}

void removefolder(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

// A file that cannot be opened reads as empty text.
std::string readfile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The temporary stream closes at the end of the statement, so a program started next sees the
// whole text.
void writefile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

}  // namespace faults
