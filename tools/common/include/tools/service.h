// SPDX-License-Identifier: MIT
// What the services (zeb-mqtt, zeb-web) share around their own logic: --help and --version,
// the signals that stop them, and a private file of secrets.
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

// The lines of a file that holds secrets (credentials, a token), carriage returns at their
// ends dropped. Refused, naming `what` and `path`, unless it is a regular file that only its
// owner (this user, or root) may read or write.
buslink::Opened<std::vector<std::string>> readsecrets(const std::string& path, std::string_view what);

}  // namespace tools
