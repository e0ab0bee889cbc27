// SPDX-License-Identifier: MIT
// Key codes as the PC keyboard delivers them: an extended key is 0, then its scan code.
#pragma once

namespace clockview {

inline constexpr int extendedkey = 0x00;
inline constexpr int backspacekey = 0x08;
inline constexpr int enterkey = 0x0D;
inline constexpr int esckey = 0x1B;

// Scan codes.
inline constexpr int alttscan = 0x14;
inline constexpr int f1scan = 0x3B;
inline constexpr int upscan = 0x48;
inline constexpr int pageupscan = 0x49;
inline constexpr int leftscan = 0x4B;
inline constexpr int rightscan = 0x4D;
inline constexpr int downscan = 0x50;
inline constexpr int pagedownscan = 0x51;

}  // namespace clockview
