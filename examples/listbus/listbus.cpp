// SPDX-License-Identifier: MIT
#include <cstdio>
#include "buslink/buslink.h"
#include "tools/bus.h"

int main() {
  buslink::startrun(tools::openbusorexit("listbus"));  // the bus that ZEB_BUS names
  for (buslink::PortNumber port = 1; buslink::portselect(port); ++port) {
    buslink::keyopen();
    for (auto found = buslink::searchfirst(); found; found = buslink::searchnext()) {
      for (auto byte : buslink::romimage()) std::printf("%2.2X ", byte);
      std::printf("on port %d\n", port);
    }
    buslink::keyclose();
  }
}
