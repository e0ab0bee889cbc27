// SPDX-License-Identifier: MIT
// The ports of a bus that a zebd server serves, as the library's masters: every reset,
// slot and byte goes to the server's port, which the client holds as a lease from the
// port's open to its close (or to its going away).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zebkit/buslink/port.h"

namespace zebd {

// How long a port stays leased without a call; each call renews it.
inline constexpr int leaseidlems = 60'000;

// Ports 1 to 3 of the server on `socket`, sharing one connection. Throws ClientError
// ("unavailable") when no server answers there.
std::vector<std::unique_ptr<buslink::Port>> clientports(const std::string& socket);

class Client;
// The same on a connection made already.
std::vector<std::unique_ptr<buslink::Port>> clientports(const std::shared_ptr<Client>& client);

}  // namespace zebd
