// SPDX-License-Identifier: MIT
#include "zebkit/version.h"

namespace zebkit {

// Compiled into the library, so a program sees the version it was linked with.
std::string_view version() noexcept { return ZEBKIT_VERSION_STRING; }

}  // namespace zebkit
