// SPDX-License-Identifier: MIT
#include <cstdio>

#include "busprobe/busprobe.h"
#include "buslink/buslink.h"
#include "platform/openbus.h"

int main(int argc, char** argv) {
  buslink::startrun(platform::openbusorexit("busprobe"));
  const int status = busprobe::run(argc, argv, stdout);
  std::fflush(stdout);
  return platform::closebus("busprobe", status);
}
