// SPDX-License-Identifier: MIT
#include "assets.h"

#include <fstream>
#include <sstream>

namespace web {

std::optional<std::string> asset(std::string_view name, const std::optional<std::string>& folder, std::string& type) {
  for (const Asset& file : builtinassets()) {
    if (file.name != name) continue;
    type = file.type;
    if (!folder) return std::string(file.body);
    std::ifstream in(*folder + "/" + std::string(file.name), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  return std::nullopt;
}

}  // namespace web
