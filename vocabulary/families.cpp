// SPDX-License-Identifier: MIT
#include "vocabulary/families.h"

#include <cstdio>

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
  static const char* const addresses[] = {"378h", "278h", "3BCh"};
  return port >= 1 && port <= 3 ? addresses[port - 1] : nullptr;
}

}  // namespace vocabulary
