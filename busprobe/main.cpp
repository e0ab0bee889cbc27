// SPDX-License-Identifier: MIT
#include <cstdio>

#include "busprobe/busprobe.h"
#include "buslink/buslink.h"
#include "table/openbus.h"

int main(int argc, char** argv) {
  buslink::startrun(table::openbusorexit("busprobe"));
  const int status = busprobe::run(argc, argv, stdout);
  std::fflush(stdout);
  return table::closebus("busprobe", status);
}
