// SPDX-License-Identifier: MIT
// The programs' form of a command: on the button in the ROM buffer, if it answers its select.
#pragma once

#include "zebkit/buslink.h"

namespace buttons {

template <typename Command>
buslink::Truth onselected(Command command) {
  auto button = buslink::selectcurrent();
  if (!button) return 0;
  command(*button);
  return 1;
}

}  // namespace buttons
