// SPDX-License-Identifier: MIT
// The listening socket: made on its path with its mode and group, or handed over by systemd.
#pragma once

#include <optional>
#include <string>

namespace zebd {

struct Listener {
  int fd = -1;
  std::string path;   // what the log names
  bool made = false;  // bound here, so removed again at the end
};

// The socket that systemd passed (LISTEN_FDS), if any; throws std::runtime_error for one
// that is not a listening Unix stream socket.
std::optional<Listener> activatedsocket();

// Binds and listens on `path`: mode 0600, or 0660 with `group` as its group. A stale
// socket left by a killed server is replaced; a live one, or anything that is not a
// socket, is refused. The folder is made (mode 0700, or 0750 with a group) when only
// its last part is missing. Throws std::runtime_error naming the problem.
Listener bindsocket(const std::string& path, const std::string& group);

// Removes a socket this server made, unless another has since taken its place.
void removesocket(const Listener& listener);

}  // namespace zebd
