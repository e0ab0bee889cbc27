// SPDX-License-Identifier: MIT
#include "tools/service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>

namespace tools {

namespace {

// Start-up and stopping for the services. A signal handler and the poll loop meet in this
// process-wide pipe: onstop writes to the second end, and stopsignals returns the first. The two
// file readers hand back either their lines or a refusal whose text names the file.
int stoppipe[2] = {-1, -1};

void onstop(int) {
  // write is among the few calls a signal handler may make, and a failure could not be reported
  // from here.
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(stoppipe[1], &byte, 1);
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  // Past this test there is a character to keep, so the search from the end succeeds too: " ab "
  // has first 1 and last 2, length 2.
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

std::optional<Option> splitoption(const std::string& word) {
  if (!word.starts_with("--")) return std::nullopt;
  Option option{word.substr(2), std::nullopt};
  // The first '=' splits: "--key=a=b" has the value "a=b", "--key=" an empty one and "--key" none.
  if (const auto equals = option.key.find('='); equals != std::string::npos) {
    option.value = option.key.substr(equals + 1);
    option.key.resize(equals);
  }
  return option;
}

buslink::Opened<std::vector<SettingLine>> readsettings(const std::string& path) {
  using Result = buslink::Opened<std::vector<SettingLine>>;
  std::ifstream in(path);
  if (!in) return Result::refused("cannot read " + path + ": " + std::strerror(errno));
  std::vector<SettingLine> lines;
  std::string line;
  // Blank and comment lines are counted too, so `where` agrees with an editor's numbering.
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string text = trimmed(line);
    if (text.empty() || text.front() == '#') continue;
    const std::string where = path + " line " + std::to_string(number);
    const auto equals = text.find('=');
    if (equals == std::string::npos) return Result::refused(where + ": no \"key = value\"");
    lines.push_back({trimmed(text.substr(0, equals)), trimmed(text.substr(equals + 1)), where});
  }
  return lines;
}

std::optional<int> answerhelp(const std::vector<std::string>& arguments, std::string_view name,
                              std::string_view help, std::ostream& out) {
  for (const std::string& word : arguments) {
    if (word == "--help" || word == "-h") {
      out << help;
      return 0;
    }
    if (word == "--version") {
      // Joined as adjacent literals, so ZEBKIT_VERSION has to be a string literal.
      out << name << " " ZEBKIT_VERSION "\n";
      return 0;
    }
  }
  return std::nullopt;
}

int stopsignals() {
  // The pipe must exist before the handlers that write to it. A second call keeps the first pipe.
  if (stoppipe[0] < 0 && pipe2(stoppipe, O_CLOEXEC) != 0) return -1;
  struct sigaction action {};
  // No SA_RESTART among the zeroed flags, so a blocking call may return with EINTR.
  action.sa_handler = onstop;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  return stoppipe[0];
}

buslink::Opened<std::vector<std::string>> readsecrets(const std::string& path, std::string_view what) {
  using Result = buslink::Opened<std::vector<std::string>>;
  const std::string named = std::string(what) + " " + path;
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return Result::refused(named + ": " + std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return Result::refused(named + " is not a regular file");
  // 077 covers the bits of group and others: 0600 and 0400 pass, 0640 does not.
  if ((info.st_mode & 077) != 0) return Result::refused(named + " may be read or written by others: chmod 600 it");
  if (info.st_uid != geteuid() && info.st_uid != 0) return Result::refused(named + " belongs to another user");
  std::ifstream in(path);
  if (!in) return Result::refused("cannot read " + named + ": " + std::strerror(errno));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    // One carriage return goes; empty lines stay, so a line keeps its position in the result.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace tools
