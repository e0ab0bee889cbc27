// SPDX-License-Identifier: MIT
#include <algorithm>
#include <iostream>
#include <string_view>

#include <zebkit/zebkit.h>

// Surveys the bus and prints a line for each button; on a clock button it also writes a note to
// page 1 and prints the clock. Errors thrown on the way end in the handler below main's body.
int main() try {
  zebkit::Bus bus = zebkit::Bus::open();  // the bus that ZEB_BUS names
  for (const zebkit::Found& found : bus.survey()) {
    std::cout << found.rom.text() << "  " << found.rom.familyname() << " on port " << found.port << '\n';
    if (!zebkit::isclockfamily(found.rom.family())) continue;

    zebkit::Session session = bus.session(found.port);  // the adapter is open until it ends
    zebkit::ClockButton clock(session, found.rom);
    zebkit::Page note{};
    // The 15 characters land at the start; the rest of the page stays zero from its
    // initialisation.
    std::ranges::copy(std::string_view("seen by readbus"), note.begin());
    clock.writepage(1, note);  // through the scratchpad, read back
    const zebkit::RegisterPage registers = clock.registers();
    std::cout << "  clock " << registers.clock().time_since_epoch().count() << " s since 1970, oscillator "
              << (registers.bit(zebkit::Bit::osc) ? "on" : "off") << '\n';
  }
} catch (const zebkit::Error& error) {
  std::cerr << "readbus: " << error.what() << '\n';
  // Exit status 2 sets an unavailable bus apart from other errors.
  return error.kind() == zebkit::ErrorKind::busunavailable ? 2 : 1;
}
