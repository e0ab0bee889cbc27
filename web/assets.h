// SPDX-License-Identifier: MIT
// The front end's files, built into the program from web/static so that a build runs without
// installing; the installed copy (or --static) is read instead where it is.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace web {

struct Asset {
  std::string_view name;  // "app.js"
  std::string_view type;  // its Content-Type
  std::string_view body;
};

// Every file, the same list whichever copy is served.
const std::vector<Asset>& builtinassets();

// The file called `name` from `folder` when given, else built in; nothing for a name that is
// not one of the front end's files, so that no other file can ever be asked for.
std::optional<std::string> asset(std::string_view name, const std::optional<std::string>& folder, std::string& type);

}  // namespace web
