// SPDX-License-Identifier: MIT
#include <cstdio>
#include <zebkit/buslink.h>
#include <zebkit/openbus.h>

int main() {
  buslink::startrun(zebkit::openbusorexit("listbus"));  // the bus that ZEB_BUS names
  for (buslink::PortNumber port = 1; buslink::portselect(port); ++port) {
    buslink::keyopen();
    for (auto found = buslink::searchfirst(); found; found = buslink::searchnext()) {
      for (auto byte : buslink::romimage()) std::printf("%2.2X ", byte);
      std::printf("on port %d\n", port);
    }
    buslink::keyclose();
  }
  return zebkit::closebus("listbus", 0);  // 3 when a write's save of the bus file failed
}
