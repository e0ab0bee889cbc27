// SPDX-License-Identifier: MIT
// What a program left in its bus file: still a bus file, the same buttons and faults, and
// the contents of one button read back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "outcomes.h"

namespace faults {

// Empty when the text loads as a bus file, else why not.
std::string loaderror(const std::string& text);

// Empty when `after` has the ports, adapters, buttons and faults of `before`, and every
// button of a family not in `written` as it was (the time of saving aside).
std::string samebuttons(const nlohmann::json& before, const nlohmann::json& after,
                        const std::vector<std::uint8_t>& written);

Rom romof(const nlohmann::json& device);
// The entry of the button with this ROM, or null.
const nlohmann::json* button(const nlohmann::json& document, const Rom& rom);
std::vector<std::uint8_t> bytesof(const nlohmann::json& fields, const char* key, std::size_t size);
std::vector<std::uint8_t> pageof(const nlohmann::json& button, std::size_t page);
std::vector<std::uint8_t> subkeyfield(const nlohmann::json& button, std::size_t subkey, const char* key,
                                      std::size_t size);

}  // namespace faults
