// SPDX-License-Identifier: MIT
#include <cstring>

#include "busprobe.h"
#include "buslink/buslink.h"

namespace busprobe {

namespace {

constexpr std::uint8_t subkeyreadscratch = 0x69;
constexpr std::uint8_t scratchaddress = 0xC0;  // subkey 3, the scratchpad, from offset 0
constexpr int scratchsize = 64;

constexpr std::uint8_t writescratch = 0x0F;
constexpr std::uint8_t copyscratch = 0x55;
constexpr std::uint8_t readmemory = 0xF0;
constexpr std::uint8_t fullpage = 0x1F;  // E/S: ending offset 31, no flags
constexpr std::int16_t pagesfilled = 254;
constexpr int pagesize = 32;

void scratchpaddump(std::FILE* out) {
  if (!buslink::selectdevice()) return;
  buslink::xferbyte(subkeyreadscratch);
  buslink::xferbyte(scratchaddress);
  buslink::xferbyte(static_cast<std::uint8_t>(~scratchaddress));
  std::fputs("\nScratchpad data:\n", out);
  for (int i = 0; i < scratchsize; ++i) std::fputc(buslink::xferbyte(0xFF), out);
}

void overdrivefill(std::FILE* out) {
  if (!buslink::overdriveon()) {
    std::fputs("Unable to switch to overdrive mode\n", out);
    return;
  }
  buslink::selectdevice();
  std::fputs("\nWriting memory contents\n", out);
  // Filled once: the text only grows, so the bytes behind its zero stay spaces.
  char page[pagesize];
  std::memset(page, ' ', sizeof page);
  for (std::int16_t index = 0; index < pagesfilled; ++index) {
    const auto ta1 = static_cast<std::uint8_t>(index << 5);
    const auto ta2 = static_cast<std::uint8_t>(index >> 3);
    buslink::selectdevice();
    buslink::xferbyte(writescratch);
    buslink::xferbyte(ta1);
    buslink::xferbyte(ta2);
    std::snprintf(page, sizeof page, "%s%d", "This is secure memory page #", index);
    for (const char byte : page) buslink::xferbyte(static_cast<std::uint8_t>(byte));
    buslink::selectdevice();
    buslink::xferbyte(copyscratch);
    buslink::xferbyte(ta1);
    buslink::xferbyte(ta2);
    buslink::xferbyte(fullpage);
  }
  std::fputs("Reading memory contents\n", out);
  buslink::selectdevice();
  buslink::xferbyte(readmemory);
  buslink::xferbyte(0x00);
  buslink::xferbyte(0x00);
  for (std::int16_t index = 0; index < pagesfilled; ++index) {
    for (int i = 0; i < pagesize; ++i) std::fprintf(out, "<%2.2X>", buslink::xferbyte(0xFF));
    std::fputs("\n", out);
  }
  buslink::overdriveoff();
}

}  // namespace

void exercise(std::uint8_t family, std::FILE* out) {
  switch (family) {
    case 0x02:
    case 0x82:
      scratchpaddump(out);
      return;
    case 0x0C:
      overdrivefill(out);
      return;
    default:
      return;
  }
}

}  // namespace busprobe
