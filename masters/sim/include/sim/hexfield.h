// SPDX-License-Identifier: MIT
// Hex text fields of the bus file: "0A 1b ff" or "0a1bff", any case, white space optional.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "vocabulary/hex.h"
#include "vocabulary/text.h"

namespace sim {

struct BusFileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Outside text in a message: escaped, one line, cut after `limit` characters.
using vocabulary::printable;

// Throws BusFileError naming `what` when the text is not hex or longer than `maxbytes`.
std::vector<std::uint8_t> parsehex(const std::string& text, std::size_t maxbytes, const std::string& what);
// Reads an optional hex field into `out` (missing bytes stay as they are).
void loadhexfield(const nlohmann::json& fields, const char* key, std::uint8_t* out, std::size_t size);
// Reads the optional "pages" field, one hex string per page from page 0, into `memory` of
// `count` pages; missing pages and bytes stay as they are.
void loadpages(const nlohmann::json& fields, std::uint8_t* memory, std::size_t count, std::size_t pagesize);
using vocabulary::hextext;

}  // namespace sim
