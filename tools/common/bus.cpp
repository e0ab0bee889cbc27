// SPDX-License-Identifier: MIT
#include "tools/bus.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "table/openbus.h"
#include "vocabulary/text.h"

namespace tools {

namespace {

// The program's bus, from openbusorexit to closebus or the end of the process; a static, so
// a trace gets its totals on exit() too.
table::OpenedBus kept;

// The masters' lines: on standard error at once, or held while a screen covers the terminal.
bool holding = false;
std::string held;

void tell(const std::string& line) {
  if (holding)
    held += line + "\n";
  else
    std::fprintf(stderr, "%s\n", line.c_str());
}

std::string writes(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " device write was" : " device writes were");
}

}  // namespace

buslink::Link& openbusorexit(const char* program) {
  const auto refuse = [program](const std::string& why) {
    std::fprintf(stderr, "%s: %s\n", program, why.c_str());
    std::exit(2);
  };
  table::Request request;
  request.title = program;
  request.tell = tell;
  if (const char* value = std::getenv("ZEB_WAIT"); value != nullptr) {
    std::string error;
    const auto asked = table::parsewait(value, error);
    if (!asked) refuse("ZEB_WAIT: " + error);
    request.wait = *asked;
  }
  if (const char* trace = std::getenv("ZEB_TRACE"); trace != nullptr) request.trace = trace;
  const char* form = std::getenv("ZEB_BUS");
  request.form = form == nullptr ? std::string_view("sim") : std::string_view(form);
  auto opened = table::open(request);
  if (!opened) refuse(opened.reason());
  kept = opened.take();
  return *kept.link;
}

void holdbusmessages() { holding = true; }

int closebus(const char* program, int status) {
  table::BusFile::Losses losses;
  std::string path;
  if (kept.file) {
    losses = kept.file->close();
    path = vocabulary::shownpath(kept.file->path());
  }
  holding = false;
  std::fputs(held.c_str(), stderr);
  held.clear();
  // The link goes before the platform: its KT8030 ports point into it.
  kept.file.reset();
  kept.link.reset();
  kept.platform.reset();
  if (losses.unsaved == 0) return status;
  if (losses.lost > 0)
    std::fprintf(stderr, "%s: %s not saved in %s\n", program, writes(losses.lost).c_str(), path.c_str());
  else
    std::fprintf(stderr, "%s: %s saved late in %s, after a failed save\n", program, writes(losses.unsaved).c_str(),
                 path.c_str());
  return status == 0 ? lostsavestatus : status;
}

}  // namespace tools
