// SPDX-License-Identifier: MIT
// Where the server's lines go: standard error (the shell, or the journal under systemd),
// or syslog once it has left its terminal.
#pragma once

#include <string>

namespace zebd {

class Log {
 public:
  enum class Sink { standarderror, syslog };
  explicit Log(Sink sink = Sink::standarderror);
  void info(const std::string& line);
  void warning(const std::string& line);
  void error(const std::string& line);

 private:
  void write(int priority, const std::string& line);
  Sink sink_;
};

}  // namespace zebd
