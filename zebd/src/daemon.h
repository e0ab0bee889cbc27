// SPDX-License-Identifier: MIT
// The zebd program: its options, the socket, the bus, the loop, the end.
#pragma once

#include <string>
#include <vector>

namespace zebd {

// Runs the server until SIGTERM, SIGINT or SIGHUP. Returns the exit status: 0 stopped,
// 2 a usage error or a socket or bus that cannot be had, 3 device writes whose save failed.
int daemonmain(const std::vector<std::string>& args);

}  // namespace zebd
