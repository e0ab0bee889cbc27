// SPDX-License-Identifier: MIT
#include <cstring>

#include "busprobe/busprobe.h"
#include "zebkit/buslink.h"
#include "buttons/codes.h"
#include "buttons/memory.h"
#include "buttons/subkey.h"

namespace busprobe {

namespace {

constexpr std::int16_t pagesfilled = 254;
constexpr std::uint8_t fullpage = buttons::endingoffsetmask;  // E/S: ending offset 31, no flags

void scratchpaddump(std::FILE* out) {
  buttons::SubkeyScratchpad scratchpad;
  if (!buttons::readsubkeyscratch(scratchpad)) return;
  std::fputs("\nScratchpad data:\n", out);
  for (const std::uint8_t byte : scratchpad) std::fputc(byte, out);
}

void overdrivefill(std::FILE* out) {
  if (!buslink::overdriveon()) {
    std::fputs("Unable to switch to overdrive mode\n", out);
    return;
  }
  buslink::selectdevice();
  std::fputs("\nWriting memory contents\n", out);
  // Filled once: the text only grows, so the bytes behind its zero stay spaces.
  char page[buttons::pagesize];
  std::memset(page, ' ', sizeof page);
  buttons::PageBuffer buffer;
  for (std::int16_t index = 0; index < pagesfilled; ++index) {
    const auto address = buttons::targetaddress(static_cast<std::uint16_t>(index * buttons::pagesize));
    std::snprintf(page, sizeof page, "%s%d", "This is secure memory page #", index);
    std::memcpy(buffer.data(), page, sizeof page);
    // No read-back of the authorisation: the copy names the whole page.
    buttons::writescratch(address, buffer);
    buttons::copyscratch({address.ta1, address.ta2, fullpage});
  }
  std::fputs("Reading memory contents\n", out);
  buttons::readmemory(buttons::targetaddress(0));
  for (std::int16_t index = 0; index < pagesfilled; ++index) {
    for (int i = 0; i < buttons::pagesize; ++i) std::fprintf(out, "<%2.2X>", buslink::xferbyte(0xFF));
    std::fputs("\n", out);
  }
  buslink::overdriveoff();
}

}  // namespace

void exercise(std::uint8_t family, std::FILE* out) {
  if (buttons::issubkeybutton(family)) {
    scratchpaddump(out);
  } else if (family == buttons::familymemory64k) {
    overdrivefill(out);
  }
}

}  // namespace busprobe
