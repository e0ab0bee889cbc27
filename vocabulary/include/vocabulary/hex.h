// SPDX-License-Identifier: MIT
// Hex text as people type it and the bus file, zeb, zebd, zeb-mqtt and zeb-web take it, and
// as they all print it: two digits a byte, any case, white space between digits ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vocabulary {

// What is wrong with a hex text, for the caller's own message.
struct HexFault {
  enum class Kind {
    none,
    notdigit,  // text[at] is neither a hex digit nor white space
    odd,       // the digits end half way through a byte
  };
  Kind kind = Kind::none;
  std::size_t at = 0;
};

// The bytes of `text`; on a fault, `fault` says what and the bytes are those read before it.
std::vector<std::uint8_t> readhex(std::string_view text, HexFault& fault);

// "0A1BFF" in upper case, or "0A 1B FF" with `spaced`.
std::string hextext(std::span<const std::uint8_t> bytes, bool spaced = false);
inline std::string hextext(const std::uint8_t* bytes, std::size_t size, bool spaced = false) {
  return hextext(std::span(bytes, size), spaced);
}

// Hex and ASCII as `hexdump -C` prints them, offsets from `base`; with `squeeze` a line that
// repeats the one before it, and those after it, are one "*".
void hexdump(std::ostream& out, std::span<const std::uint8_t> bytes, std::uint32_t base, bool squeeze);

}  // namespace vocabulary
