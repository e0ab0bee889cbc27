// SPDX-License-Identifier: MIT
// What the services (zeb-mqtt, zeb-web) share around their own logic: --help and --version,
// their options and settings file, the signals that stop them, and a private file of secrets.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "boundary/opened.h"

namespace tools {

// 0 after `help` (for --help or -h) or "NAME VERSION" (for --version) on `out`, wherever
// either stands in `arguments`; nothing when the service should run.
std::optional<int> answerhelp(const std::vector<std::string>& arguments, std::string_view name,
                              std::string_view help, std::ostream& out);

// SIGINT, SIGTERM and SIGHUP make the descriptor returned readable, for the service's poll
// loop to end on; SIGPIPE is ignored, so a peer gone is an error of the write. -1 when no
// pipe could be made.
int stopsignals();

// "--key" or "--key=value" of a service's command line, split; nothing for a word that is
// not an option.
struct Option {
  std::string key;
  std::optional<std::string> value;
};
std::optional<Option> splitoption(const std::string& word);

// One "key = value" line of a settings file, and where it stands ("FILE line N").
struct SettingLine {
  std::string key;
  std::string value;
  std::string where;
};
// The lines of a settings file, key and value trimmed, blank lines and # comments left out.
// Refused, naming the file, when it cannot be read, or the line that is not "key = value".
buslink::Opened<std::vector<SettingLine>> readsettings(const std::string& path);

// The lines of a file that holds secrets (credentials, a token), carriage returns at their
// ends dropped. Refused, naming `what` and `path`, unless it is a regular file that only its
// owner (this user, or root) may read or write.
buslink::Opened<std::vector<std::string>> readsecrets(const std::string& path, std::string_view what);

}  // namespace tools
