// SPDX-License-Identifier: MIT
// zeb list, read and write: the bus and its pages.
#include <algorithm>

#include "command.h"
#include "text.h"

namespace zeb {

using namespace std::chrono;
using zebkit::Error;
using zebkit::ErrorKind;

namespace {

// 255 is the last page of the 64-kbit memory: 8192 bytes / 32 = 256 pages. The bound is the same
// for every family, so page 17 of a KT6208 passes here and is refused later with "a KT6208 has
// pages 0 to 16", while 256 already fails as "above 255".
int pagenumber(const std::string& text) { return static_cast<int>(parsecount(text, 255, "page")); }

// read and write take the families with pages: the others are refused before any command.
void wantpages(const zebkit::Found& button) {
  const std::uint8_t family = button.rom.family();
  // The callers choose between MemoryButton and, for all else, ClockButton. A KT5102 that got past
  // this test would be spoken to as a clock button.
  if (!zebkit::isclockfamily(family) && family != zebkit::familymemory64k)
    throw Error(ErrorKind::wrongfamily, "button " + button.rom.text() + " is a " + button.rom.familyname() +
                                            ": pages are on a KT6208, KT6241 or 64-kbit memory");
}

}  // namespace

// As text each port is printed as soon as it is surveyed; as JSON the ports are gathered and
// printed once after the loop, so a port that throws leaves no half document on the output.
void list(Context& context) {
  wantwords(context, 0, 0);
  nlohmann::json ports = nlohmann::json::array();
  for (int port = zebkit::firstport; port <= zebkit::lastport; ++port) {
    if (context.port && port != *context.port) continue;
    // The session lives for one pass of the loop: it is gone before the next port's is opened.
    zebkit::Session session = context.bus->session(port);
    const std::vector<zebkit::Rom> roms = session.survey();
    if (context.flag("--json")) {
      nlohmann::json buttons = nlohmann::json::array();
      for (const auto& rom : roms) buttons.push_back(zebkit::buttonjson(rom));
      ports.push_back({{"port", port},
                       {"address", zebkit::portaddress(port)},
                       {"adapter", session.adapter()},
                       {"buttons", buttons}});
      continue;
    }
    context.out << portname(port) << ": ";
    if (!session.adapter()) {
      context.out << "no adapter\n";
      continue;
    }
    context.out << "adapter, ";
    if (roms.empty()) context.out << "no buttons\n";
    else context.out << roms.size() << (roms.size() == 1 ? " button\n" : " buttons\n");
    for (const auto& rom : roms) {
      std::string name = rom.familyname();
      // 14 is the length of "64-kbit memory", so the check column lines up. The max keeps resize
      // from cutting a longer name.
      name.resize(std::max<std::size_t>(name.size(), 14), ' ');
      context.out << "  " << rom.text() << "  " << name << "  check " << (rom.checkvalid() ? "valid" : "invalid")
                  << '\n';
    }
  }
  if (context.flag("--json")) context.out << nlohmann::json{{"ports", ports}}.dump() << '\n';
}

void read(Context& context) {
  wantwords(context, 2, 2);
  onbutton(context, context.words[0], [&](Located& located) {
    const zebkit::Found& button = located.button;
    // For a full ROM onbutton has not selected the button yet, so a bad page number or a wrong
    // family ends the command before the button is sent anything.
    const int page = pagenumber(context.words[1]);
    wantpages(button);
    zebkit::Page data;
    // Page 200 starts at 200 * 32 = 6400. The highest page, 255, gives 8160, so the product cannot
    // overflow.
    const auto address = static_cast<std::uint32_t>(page * 32);
    if (button.rom.family() == zebkit::familymemory64k) {
      zebkit::MemoryButton(located.session, button.rom).read(address, data);
    } else {
      // Pages 0 to 15 are the 512 bytes of memory and 16 holds the registers. A page above 16
      // takes the readpage branch too and ends there in a usage error.
      zebkit::ClockButton clock(located.session, button.rom);
      // The register page is no memory range: it is read as a page.
      if (page >= 16) data = clock.readpage(page);
      else clock.read(address, data);
    }
    if (context.flag("--json")) {
      context.out << nlohmann::json{{"rom", button.rom.text()}, {"port", button.port}, {"page", page},
                                    {"address", address}, {"data", hextext(data)}}
                         .dump()
                  << '\n';
      return;
    }
    // The address is the first offset shown: page 200 starts its lines at 00001900.
    vocabulary::hexdump(context.out, data, address, false);
  });
}

void write(Context& context) {
  const std::string* hex = context.value("--hex");
  // TEXT and --hex exclude each other: with --hex a third word is one too many, without it the
  // third word is the data.
  wantwords(context, hex ? 2 : 3, hex ? 2 : 3);
  onbutton(context, context.words[0], [&](Located& located) {
    const zebkit::Found& button = located.button;
    const int page = pagenumber(context.words[1]);
    const std::vector<std::uint8_t> bytes =
        hex ? fieldbytes(*hex, true, 32, "HEX") : fieldbytes(context.words[2], false, 32, "TEXT");
    // The braces zero the page, so a short text replaces the whole page: DE AD BE EF is followed
    // by 28 zero bytes, not by what the page held. fieldbytes refuses more than 32 bytes, which
    // keeps the copy inside the page.
    zebkit::Page data{};
    std::copy(bytes.begin(), bytes.end(), data.begin());
    wantpages(button);
    // Page 16 of a clock button can be read but not written this way: the command ends with "16 is
    // its register page".
    if (button.rom.family() == zebkit::familymemory64k)
      zebkit::MemoryButton(located.session, button.rom).writepage(page, data);
    else
      zebkit::ClockButton(located.session, button.rom).writepage(page, data);
    // Reached only when writepage returned: a failed write or read-back throws past this line.
    context.out << "page " << page << " of " << button.rom.text() << " written and read back\n";
  });
}

}  // namespace zeb
