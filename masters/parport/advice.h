// SPDX-License-Identifier: MIT
// What a user reads when a hardware backend cannot reach a port.
#pragma once

#include <string>

namespace parport {

// One line for a failed open, ioctl or ioperm on `subject` (a device file or a
// port range), saying what to do about it where there is something to do.
std::string advice(int error, const std::string& subject);

}  // namespace parport
