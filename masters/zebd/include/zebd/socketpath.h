// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>

namespace zebd {

// The system service's socket.
inline constexpr const char* systemsocket = "/run/zebkit/zebd.sock";

// Where a server listens unless told: $XDG_RUNTIME_DIR/zebkit/zebd.sock for a user,
// the system socket for root. Nothing when neither applies.
std::optional<std::string> defaultsocketpath();

// Where a client connects unless told: the user's own server's socket when there is one,
// else the system service's.
std::string clientsocketpath();

}  // namespace zebd
