// SPDX-License-Identifier: MIT
#include <cstdio>

#include "buslink/buslink.h"
#include "clockset/clockset.h"
#include "platform/openbus.h"

int main() {
  buslink::startrun(platform::openbusorexit("Clockset"));
  const int status = clockset::run(stdin, stdout, platform::hostcalendar, clockset::hostlocaltext);
  std::fflush(stdout);
  return platform::closebus("Clockset", status);
}
