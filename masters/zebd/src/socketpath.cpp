// SPDX-License-Identifier: MIT
#include "zebd/socketpath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace zebd {

namespace {

// Picks the server's socket path: the system's for root, otherwise one under an absolute
// XDG_RUNTIME_DIR, while clients prefer a user socket that exists.
std::optional<std::string> usersocket() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/zebkit/zebd.sock";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> defaultsocketpath() {
  if (geteuid() == 0) return std::string(systemsocket);
  return usersocket();
}

std::string clientsocketpath() {
  struct stat found {};
  // lstat does not follow a symbolic link, so a link to a socket does not count.
  if (const std::optional<std::string> user = usersocket(); user && lstat(user->c_str(), &found) == 0 && S_ISSOCK(found.st_mode))
    return *user;
  return systemsocket;
}

}  // namespace zebd
