// SPDX-License-Identifier: MIT
#include "log.h"

#include <syslog.h>
#include <unistd.h>

namespace zebd {

Log::Log(Sink sink) : sink_(sink) {
  if (sink_ == Sink::syslog) openlog("zebd", LOG_PID, LOG_DAEMON);
}

void Log::info(const std::string& line) { write(LOG_INFO, line); }
void Log::warning(const std::string& line) { write(LOG_WARNING, line); }
void Log::error(const std::string& line) { write(LOG_ERR, line); }

void Log::write(int priority, const std::string& line) {
  if (sink_ == Sink::syslog) {
    syslog(priority, "%s", line.c_str());
    return;
  }
  // One write a line, so lines of a server and its tests do not interleave mid-line.
  const std::string text = "zebd: " + line + "\n";
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
}

}  // namespace zebd
