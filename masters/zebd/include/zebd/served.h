// SPDX-License-Identifier: MIT
// A zebd server as the library's served bus: whole operations as one request each, events
// from a subscription of their own, and its ports for the byte path on the same connection.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zebkit/buslink/port.h"
#include "buslink/served.h"

namespace zebd {

struct ServedConnection {
  std::vector<std::unique_ptr<buslink::Port>> ports;  // 1 to 3
  std::shared_ptr<buslink::ServedBus> served;
};

// Connects to the server on `socket`. Throws ClientError ("unavailable") when none answers.
ServedConnection connectserved(const std::string& socket);

}  // namespace zebd
