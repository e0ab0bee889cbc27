// SPDX-License-Identifier: MIT
#include "clockview/display.h"

#include <cstdio>
#include <cstdlib>

namespace clockview {

namespace {
// Keeps a pointer to a console owned elsewhere, which must outlive all drawing; con() aborts with
// a message if none is bound.
console::Console* bound = nullptr;
}

void bindconsole(console::Console& console) { bound = &console; }

console::Console& con() {
  if (bound == nullptr) {
    std::fprintf(stderr, "clockview: a screen was drawn before the console was bound\n");
    std::abort();
  }
  return *bound;
}

}  // namespace clockview
