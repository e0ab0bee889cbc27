// SPDX-License-Identifier: MIT
// The KT8030 adapter behind a parallel port, as a state machine on the
// port's data and control writes and status reads.
#pragma once

#include <cstdint>

#include "sim/bus.h"

namespace sim {

class Adapter {
 public:
  // Status register values. The library's response test is ((status ^ 80h) & 90h) != 0.
  static constexpr std::uint8_t statushigh = 0x07;
  static constexpr std::uint8_t statuslow = 0x87;
  static constexpr std::uint8_t statuspassthrough = 0xDF;  // printer side: constant, no answers

  // Slot lengths in bus time.
  static constexpr std::int64_t normalresetns = 960000;
  static constexpr std::int64_t normalbitns = 70000;
  static constexpr std::int64_t overdriveresetns = 100000;
  static constexpr std::int64_t overdrivebitns = 10000;
  static constexpr std::int64_t leadinminns = 4000;
  // A slot's result shows this long after FEh is written: 4 delay units of at least 2 us.
  static constexpr std::int64_t resultdelayns = 8000;

  explicit Adapter(Bus& bus) : bus_(&bus) { reset(); }
  // Power-up: passing the printer through, normal speed.
  void reset();

  void writedata(std::uint8_t value, std::int64_t now);
  void writecontrol(std::uint8_t value, std::int64_t now);
  std::uint8_t readstatus(std::int64_t now) const;
  std::uint8_t readdata() const { return data_; }
  std::uint8_t readcontrol() const { return control_; }

  // Fault: after this many cycles the adapter answers nothing any more (negative: never).
  void setstopafter(std::int64_t cycles) { stopafter_ = cycles; }
  bool stopped() const { return stopafter_ >= 0 && cycles_ >= stopafter_; }
  // Cycles made so far.
  std::int64_t cycles() const { return cycles_; }

  bool busoperation() const { return busoperation_; }
  Speed speed() const { return speed_; }
  std::uint64_t timingfaults() const { return timingfaults_; }
  std::uint64_t slotcycles() const { return slotcycles_; }

 private:
  void trigger(std::int64_t now);
  std::int64_t slotlength(std::uint8_t pattern) const;

  Bus* bus_;
  bool busoperation_;
  Speed speed_;
  int togglerun_;  // speed toggles in a row; four switch the mode
  std::uint8_t data_;
  std::uint8_t control_;
  std::int64_t leadinat_;
  bool armed_;     // the lead-in was held long enough for the next trigger
  bool triggered_;
  std::uint8_t cycle_;  // pattern latched at the trigger
  bool slotactive_;
  std::int64_t slotend_;
  std::int64_t zeroat_;  // when FEh was last written over another pattern
  bool result_;
  std::int64_t stopafter_ = -1;
  std::int64_t cycles_ = 0;
  std::uint64_t timingfaults_ = 0;
  std::uint64_t slotcycles_ = 0;
};

}  // namespace sim
