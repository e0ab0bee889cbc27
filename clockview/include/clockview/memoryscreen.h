// SPDX-License-Identifier: MIT
// The memory screen, the program's home screen, and the main loop behind it.
#pragma once

#include <array>
#include <cstdint>

#include "buttons/memory.h"

namespace clockview {

// Whether the button answered the select of the last page read, and the TA1, TA2 and
// E/S of the last scratchpad read.
extern buslink::Truth pageanswered;
extern buttons::AuthBytes authbytes;
// Page `page` into the page buffer, noting whether it answered.
void readintobuffer(std::uint8_t page);

// The page on screen: 0 to 15 memory, 16 the register page.
extern std::uint8_t currentpage;
// The program's one page buffer: every read fills it, every screen draws from it.
extern buttons::PageBuffer pagebuffer;

// The typing field over the scratch block's ASCII half.
inline constexpr int entrysize = 32;
extern std::array<char, entrysize> entrytext;
extern std::uint8_t entrycount;

// The clock tick: the seconds of the PC's time of day when they last changed, and
// whether the clock is to be drawn in the next pass.
extern std::uint8_t lastsecond;
extern bool clockdue;

// Top-left corners of the blocks in the working window: 0 the clock line, 3 the scratch
// block, 4 the page block; 1 and 2 name no block.
inline constexpr int clockblock = 0;
inline constexpr int scratchblock = 3;
inline constexpr int pageblock = 4;
inline constexpr int blockcolumn[5] = {38, 0, 0, 9, 9};
inline constexpr int blockrow[5] = {4, 0, 0, 13, 20};

// Into the freshly cleared working window: serial line, clock label, both blocks, read
// from the device.
void memoryscreen();
// The headings and one block (3 or 4) from the page buffer, in hex and ASCII.
void drawblock(int block);
// Screen rows 1-2 cleared, the serial line on row 1; that window stays in force.
void serialheader();

// The program: start-up, the memory screen and the main loop. Returns the exit status:
// 0 after Esc, 1 when no port answers or no compatible device is left. The console must
// be bound and the bus library started.
int run();

}  // namespace clockview
