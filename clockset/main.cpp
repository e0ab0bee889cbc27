// SPDX-License-Identifier: MIT
#include <cstdio>

#include "buslink/buslink.h"
#include "clockset/clockset.h"
#include "table/openbus.h"

int main() {
  buslink::startrun(table::openbusorexit("Clockset"));
  const int status = clockset::run(stdin, stdout, table::hostcalendar, clockset::hostlocaltext);
  std::fflush(stdout);
  return table::closebus("Clockset", status);
}
