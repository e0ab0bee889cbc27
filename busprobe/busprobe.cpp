// SPDX-License-Identifier: MIT
#include "busprobe/busprobe.h"

#include <cstdlib>

#include "zebkit/buslink.h"

namespace busprobe {

namespace {
// Index 0 is never printed: the table is indexed by port number.
constexpr std::uint16_t portaddress[4] = {0x000, 0x378, 0x278, 0x3BC};
constexpr char truthtext[2][7] = {"FALSE", "TRUE"};
}  // namespace

std::int16_t passcount(int argc, const char* const* argv) {
  if (argc < 2) return 1;
  const long asked = std::strtol(argv[1], nullptr, 10);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<unsigned long>(asked) & 0xFFFF));
}

int run(int argc, const char* const* argv, std::FILE* out) {
  const std::int16_t passes = passcount(argc, argv);
  std::uint32_t total = 0;
  if (!buslink::zebcheck()) {
    std::fputs("ZEB device driver not installed.\n", out);
  } else {
    for (buslink::PortNumber port = 1; port <= 3; ++port) {
      if (!buslink::portselect(port)) break;
      buslink::keyopen();
      bool finished = false;
      for (int pass = 0; pass < passes && !finished; ++pass) {
        buslink::Truth found = buslink::searchfirst();
        std::fprintf(out, "<first returned %s>\n", truthtext[found]);
        if (!found) {
          finished = true;
          std::fprintf(out, "\nNo buttons found on port address %2.2X\n", portaddress[port]);
          continue;
        }
        std::uint8_t buttons = 0;
        while (found) {
          ++buttons;
          ++total;
          buslink::keyclose();
          buslink::keyopen();
          const buslink::RomData& rom = buslink::romimage();
          std::fputs("\nRom Data: ", out);
          for (const std::uint8_t byte : rom) std::fprintf(out, "%2.2X ", byte);
          exercise(rom[0], out);
          std::fputs("\n", out);
          found = buslink::searchnext();
          std::fprintf(out, "<next returned %s>\n", truthtext[found]);
        }
        std::fprintf(out, "\nFound %d button(s) on port address %2.2X\n", buttons, portaddress[port]);
      }
      buslink::keyclose();
    }
  }
  std::fprintf(out, "Number of total buttons found = %lu", static_cast<unsigned long>(total));
  return 0;
}

}  // namespace busprobe
