// SPDX-License-Identifier: MIT
#include "zebd/socketpath.h"

#include <unistd.h>

#include <cstdlib>

namespace zebd {

std::optional<std::string> defaultsocketpath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/zebkit/zebd.sock";
  if (geteuid() == 0) return std::string("/run/zebkit/zebd.sock");
  return std::nullopt;
}

}  // namespace zebd
