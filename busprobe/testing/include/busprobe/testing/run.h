// SPDX-License-Identifier: MIT
// busprobe run in the test's process, on the bus the library was started on, its output
// caught in memory.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "busprobe/busprobe.h"

namespace busprobe::testing {

// What `body` prints into the stream it is given.
inline std::string captured(const std::function<void(std::FILE*)>& body) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  body(out);
  std::fclose(out);
  std::string output(text, size);
  std::free(text);
  return output;
}

struct Printed {
  int status;
  std::string output;
};

// `args` without the program's name.
inline Printed runbusprobe(std::vector<const char*> args = {}) {
  args.insert(args.begin(), "busprobe");
  Printed printed{};
  printed.output = captured([&](std::FILE* out) { printed.status = run(static_cast<int>(args.size()), args.data(), out); });
  return printed;
}

}  // namespace busprobe::testing
