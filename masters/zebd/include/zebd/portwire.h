// SPDX-License-Identifier: MIT
// How a master's statuses and speeds travel in the protocol, for both ends.
#pragma once

#include <string_view>

#include "zebkit/buslink/port.h"

namespace zebd {

// "ok", "nopresence", "noanswer", ...
std::string_view statustoken(buslink::Status status);
// The status of a token; fault for one that is none.
buslink::Status statusfromtoken(std::string_view token);
// "normal" or "overdrive".
std::string_view speedtoken(buslink::Speed speed);

}  // namespace zebd
