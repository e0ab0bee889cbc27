// SPDX-License-Identifier: MIT
#include <cstdio>

#include "busprobe/busprobe.h"
#include "buslink/buslink.h"
#include "backends/openbus.h"

int main(int argc, char** argv) {
  buslink::startrun(backends::openbusorexit("busprobe"));
  const int status = busprobe::run(argc, argv, stdout);
  std::fflush(stdout);
  return backends::closebus("busprobe", status);
}
