// SPDX-License-Identifier: MIT
#include "vocabulary/families.h"

#include <array>
#include <cstdio>
#include <iterator>

#include "zebkit/buslink/types.h"
#include "buttons/codes.h"

namespace vocabulary {

const char* modelname(std::uint8_t family) {
  switch (family) {
    case buttons::familykt6208: return "KT6208";
    case buttons::familykt6241: return "KT6241";
    case buttons::familykt5102: return "KT5102";
    case buttons::familykt5137: return "KT5137";
    case buttons::familymemory64k: return "64-kbit memory";
    default: return nullptr;
  }
}

std::string familyname(std::uint8_t family) {
  if (const char* name = modelname(family)) return name;
  char text[16];
  std::snprintf(text, sizeof text, "family %2.2Xh", family);
  return text;
}

const char* portaddress(int port) {
  // Shown from the table the library drives, so the two cannot disagree.
  static const auto addresses = [] {
    std::array<std::array<char, 8>, std::size(buslink::porttable)> shown{};
    for (std::size_t i = 0; i < shown.size(); ++i)
      std::snprintf(shown[i].data(), shown[i].size(), "%Xh", static_cast<unsigned>(buslink::porttable[i]));
    return shown;
  }();
  return port >= 1 && port <= static_cast<int>(addresses.size()) ? addresses[port - 1].data() : nullptr;
}

}  // namespace vocabulary
