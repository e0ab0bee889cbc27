// SPDX-License-Identifier: MIT
#include "vocabulary/text.h"

#include <climits>
#include <cstdint>

namespace vocabulary {
namespace {

// The length of the well-formed UTF-8 sequence at `at` and its code point, 0 when it is not one.
std::size_t utf8sequence(std::string_view text, std::size_t at, std::uint32_t& point) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2, point = lead & 0x1Fu;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, point = lead & 0x0Fu;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, point = lead & 0x07u;
  else return 0;
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    point = (point << 6) | (next & 0x3Fu);
  }
  const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (point < least[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
  return length;
}

// Characters a terminal acts on or that change how the text around them reads.
bool shownasescape(std::uint32_t point) {
  return point < 0xA0 || (point >= 0x200B && point <= 0x200F) || (point >= 0x2028 && point <= 0x202E) ||
         (point >= 0x2060 && point <= 0x206F) || point == 0xFEFF;
}

std::string escaped(std::string_view text, std::size_t limit, bool doubling) {
  static const char digits[] = "0123456789ABCDEF";
  std::string shown;
  std::size_t characters = 0;
  for (std::size_t at = 0; at < text.size(); ++characters) {
    if (characters == limit) {
      shown += "...";
      break;
    }
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x20 && byte < 0x7F) {
      if (byte == '\\' && doubling) shown += '\\';
      shown += static_cast<char>(byte);
      ++at;
      continue;
    }
    std::uint32_t point = 0;
    const std::size_t length = byte < 0x80 ? 0 : utf8sequence(text, at, point);
    if (length != 0 && !shownasescape(point)) {
      shown.append(text.substr(at, length));
      at += length;
    } else if (length != 0) {
      shown += "\\u{";
      for (int shift = point > 0xFFFF ? 16 : 12; shift >= 0; shift -= 4) shown += digits[(point >> shift) & 15];
      shown += '}';
      at += length;
    } else if (byte == '\n' || byte == '\t' || byte == '\r') {
      shown += byte == '\n' ? "\\n" : byte == '\t' ? "\\t" : "\\r";
      ++at;
    } else {
      shown += "\\x";
      shown += digits[byte >> 4];
      shown += digits[byte & 15];
      ++at;
    }
  }
  return shown;
}

}  // namespace

std::string printable(std::string_view text, std::size_t limit) { return escaped(text, limit, true); }

std::string terminalsafe(std::string_view text, std::size_t limit) { return escaped(text, limit, false); }

std::string bytecount(std::size_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

std::string shownpath(const std::string& path) { return printable(path, PATH_MAX); }

}  // namespace vocabulary
