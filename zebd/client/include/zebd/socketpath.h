// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>

namespace zebd {

// Where the server listens unless told: $XDG_RUNTIME_DIR/zebkit/zebd.sock for a user,
// /run/zebkit/zebd.sock for root (the system service). Nothing when neither applies.
std::optional<std::string> defaultsocketpath();

}  // namespace zebd
