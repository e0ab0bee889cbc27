// SPDX-License-Identifier: MIT
#include <cstdio>

#include "buslink/buslink.h"
#include "clockset/clockset.h"
#include "backends/openbus.h"

int main() {
  buslink::startrun(backends::openbusorexit("Clockset"));
  const int status = clockset::run(stdin, stdout, backends::hostcalendar, clockset::hostlocaltext);
  std::fflush(stdout);
  return backends::closebus("Clockset", status);
}
