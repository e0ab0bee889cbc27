// SPDX-License-Identifier: MIT
// Internals of the bus library, shared by its two layers, its tests and benchmarks.
#pragma once

#include <cstdint>

#include "boundary/adapter.h"
#include "buslink/buslink.h"
#include "buslink/delay.h"

namespace buslink {

inline constexpr std::uint16_t pollgiveup = 2000;
inline constexpr std::uint16_t calibrationcounts = 0x1318;  // 2048 us in counter-0 counts
// A timer that does not count tells nothing about the loop: take the longest unit.
inline constexpr std::uint16_t uncalibratedloopcount = (calibrationcounts + 1) * 2;

struct LinkState {
  Platform* platform = nullptr;
  std::uint16_t portbase = porttable[0];
  Truth portvalid = 0;
  Truth timeout = 0;
  std::uint16_t loopcount = 0;
  RomData rom{};
  std::uint8_t lastdiscrepancy = 0;
  Truth lastdevice = 0;
  Truth selected = 0;
};

// The library's single instance.
extern LinkState state;

// Adapter cycles.
std::uint8_t slotcycle(std::uint8_t pattern);
std::uint8_t speedtoggle();
std::uint8_t speedprobe();
void modeswitch();
Truth answercheck();

// Delay machinery, besides its public face.
std::uint16_t readtimer();
std::uint16_t timerspan(std::uint16_t n);
// The loop count calibration derives from a measured delta.
std::uint16_t loopcountfor(std::uint16_t delta);

// Search: what one pass over the 64 ROM bits found.
enum class SearchPass : std::uint8_t {
  none,      // no presence, or no device answered a bit
  found,     // a device, and more lie beyond it
  foundlast  // a device, the last one in search order
};
SearchPass searchpass();

}  // namespace buslink
