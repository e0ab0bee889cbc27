// SPDX-License-Identifier: MIT
// KT6208 and KT6241 clock-plus-memory buttons (families 04h and 84h): sixteen
// memory pages, a register page with a clock, an elapsed timer and a cycle
// counter, and the scratchpad through which both are written.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "sim/devices/scratchpad.h"

namespace sim {

namespace clockmemory {

inline constexpr std::uint8_t familykt6208 = 0x04;
inline constexpr std::uint8_t familykt6241 = 0x84;

// Content commands: the scratchpad protocol, memory read on to 21Fh.
using scratchpad::writescratchpad;
using scratchpad::readscratchpad;
using scratchpad::copyscratchpad;
using scratchpad::readmemory;

inline constexpr int pagesize = scratchpad::size;
inline constexpr int memorypages = 16;
inline constexpr std::uint16_t registerpage = 0x200;  // page 16
inline constexpr std::uint16_t lastaddress = 0x21F;

// Offsets in the register page.
inline constexpr int regstatus = 0x00;
inline constexpr int regcontrol = 0x01;
inline constexpr int regclock = 0x02;        // 1/256 s fraction, then 4 bytes of seconds
inline constexpr int regtimer = 0x07;        // 1/256 s fraction, then 4 bytes of seconds
inline constexpr int regcycles = 0x0C;       // 4 bytes
inline constexpr int regclockalarm = 0x10;   // fraction byte (not compared), then 4 bytes of seconds
inline constexpr int regtimeralarm = 0x15;   // fraction byte (not compared), then 4 bytes of seconds
inline constexpr int regcyclesalarm = 0x1A;  // 4 bytes

// Status byte 200h.
inline constexpr std::uint8_t statusrtf = 0x01;    // clock reached its alarm
inline constexpr std::uint8_t statusetf = 0x02;    // elapsed timer reached its alarm
inline constexpr std::uint8_t statusccf = 0x04;    // cycle counter reached its alarm
inline constexpr std::uint8_t statusflags = 0x07;  // set by the device only; reading 200h clears them
// The alarm enables beside them are the master's to set; the device keeps them as written.
inline constexpr std::uint8_t statusrte = 0x08;    // the clock's alarm may signal
inline constexpr std::uint8_t statusete = 0x10;    // the elapsed timer's alarm may signal
inline constexpr std::uint8_t statuscce = 0x20;    // the cycle counter's alarm may signal

// Control byte 201h.
inline constexpr std::uint8_t controlwpr = 0x01;  // clock and its alarm write-protected for good
inline constexpr std::uint8_t controlwpe = 0x02;  // elapsed timer and its alarm likewise
inline constexpr std::uint8_t controlwpc = 0x04;  // cycle counter, its alarm and DSL likewise
inline constexpr std::uint8_t controlwp = 0x07;
inline constexpr std::uint8_t controlro = 0x08;   // clear: after an alarm under protection, reads give 1s
inline constexpr std::uint8_t controlosc = 0x10;  // the oscillator runs the clock and timer
inline constexpr std::uint8_t controlman = 0x20;  // manual mode: STP starts and stops the timer
inline constexpr std::uint8_t controlstp = 0x40;  // in manual mode, stops the elapsed timer
inline constexpr std::uint8_t controldsl = 0x80;  // delay select
// Control bits frozen once any write-protect bit is set (WPC adds DSL).
inline constexpr std::uint8_t controlfrozen = 0x1F;

// Authorised copies in a row it takes to set a write-protect bit.
inline constexpr int copiesforprotect = 3;

using RegisterPage = std::array<std::uint8_t, pagesize>;

// The register page as it stands `seconds` calendar seconds after `registers`:
// the clock and elapsed timer advanced while they run, alarm flags set where a
// counter reached its alarm on the way.
RegisterPage runfor(const RegisterPage& registers, std::int64_t seconds);

}  // namespace clockmemory

class ClockMemory final : public ScratchpadMemory {
 public:
  ClockMemory(const buslink::RomData& rom, const DeviceContext& context);

  // What a bus file keeps: pages 0 to 15, and the register page as it stood at calendar
  // second `at`, from which the clock runs on.
  struct Contents {
    std::array<std::uint8_t, clockmemory::registerpage> pages;
    clockmemory::RegisterPage registers;
    std::int64_t at;
  };
  // As last brought up to date.
  Contents stored() const;
  // With the register page run on to the present.
  Contents current() const;
  void restore(const Contents& contents);

  // Contents as they stand now, for tests and tools.
  std::uint8_t memoryat(std::uint16_t address) const;
  clockmemory::RegisterPage registers() const;

 protected:
  void selected() override;
  std::optional<std::uint8_t> readat(std::uint16_t address) override;
  void wasread(std::uint16_t address, std::uint8_t value) override;
  bool answering() override;
  void commit(std::uint16_t address, std::span<const std::uint8_t> bytes) override;
  void rowbroken() override;

 private:
  struct State {
    // Pages 0 to 15, then the register page as it stood at `epoch`.
    std::array<std::uint8_t, clockmemory::registerpage + clockmemory::pagesize> memory;
    std::int64_t epoch;  // calendar second the register page was last brought up to date
    int copyrow;         // accepted copies since the last other command or refused copy

    void reset();
  };

  std::int64_t now() const;
  clockmemory::RegisterPage registersat(std::int64_t at) const;
  void bringuptodate();
  bool readable(const clockmemory::RegisterPage& registers) const;
  void writeregister(int offset, std::uint8_t value, std::uint8_t wasprotected);

  DeviceContext context_;
  State state_;
};

// For the table of models by family code.
std::unique_ptr<Device> makeclockbutton(const buslink::RomData& rom, const DeviceContext& context);

}  // namespace sim
