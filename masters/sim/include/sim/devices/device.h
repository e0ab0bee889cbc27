// SPDX-License-Identifier: MIT
// Every button on the simulated bus: the ROM layer they all share, and the
// hooks through which a family's content model takes over once selected.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "zebkit/buslink/types.h"

namespace sim {

enum class Speed { normal, overdrive };

// ROM commands, sent after a reset at the device's speed.
inline constexpr std::uint8_t romsearch = 0xF0;    // bit, complement, direction per ROM bit
inline constexpr std::uint8_t rommatch = 0x55;     // master sends 64 ROM bits; others leave
inline constexpr std::uint8_t romskip = 0xCC;      // addresses every device
inline constexpr std::uint8_t romread = 0x33;      // device sends its 8 ROM bytes
inline constexpr std::uint8_t romoverdrive = 0x3C; // skip, and capable devices go to overdrive

// What a model needs from the world outside the bus.
struct DeviceContext {
  // Calendar seconds since 1970 (UTC): drives button clocks.
  std::function<std::int64_t()> calendarnow;
};

class Device {
 public:
  Device(const buslink::RomData& rom, bool overdrivecapable);
  virtual ~Device() = default;
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  const buslink::RomData& rom() const { return rom_; }
  bool overdrivecapable() const { return overdrivecapable_; }
  Speed speed() const { return speed_; }

  // A reset slot made at `speed`. True when the device answers with presence.
  bool reset(Speed speed);
  // The bit the device puts on the bus in a slot made at `speed`: false pulls it low.
  bool drive(Speed speed);
  // What the bus carried in that slot, after every device drove it.
  void observe(Speed speed, bool bus);

  // Off the bus (pulled out): no presence, never drives. Models keep their contents.
  // Pulled out, a button loses its power: put back, it waits at normal speed for a reset.
  void setattached(bool attached);
  bool attached() const { return attached_; }

  // Woken by a reset at its speed and not sent idle since: only then can a slot at
  // its speed concern it (whether it is on the bus or not).
  bool awake() const { return phase_ != Phase::idle; }

  // Fault: answers resets and the ROM layer, but never its content commands.
  void setmute(bool mute) { mute_ = mute; }

  // Content changed since the last call; the owner saves it.
  bool takechanged();
  bool haschanged() const { return changed_; }
  // Counts the changes of content, so an owner can tell which devices changed since it looked.
  std::uint64_t revision() const { return revision_; }

 protected:
  void markchanged() {
    changed_ = true;
    ++revision_;
  }
  void setoverdrivecapable(bool capable) { overdrivecapable_ = capable; }
  // Inside aborted(): the reset cut a content byte short.
  bool midbyte() const { return bitindex_ != 0; }

  // The ROM layer handed the device over: a content command byte comes next.
  virtual void selected() {}
  // Asked once, at the first of the next eight slots: the byte the device sends in
  // them, or nothing when it listens. Advance in bytedone, not here.
  virtual std::optional<std::uint8_t> sendbyte() { return std::nullopt; }
  // Eight slots are over; `bus` is the byte the bus carried in them, LSB first.
  virtual void bytedone(std::uint8_t bus) { (void)bus; }
  // A reset ended whatever content command was running.
  virtual void aborted() {}

 private:
  enum class Phase { idle, romcommand, search, match, readrom, content };

  bool takespart(Speed speed) const { return attached_ && speed == speed_; }
  bool rombit(int position) const { return (rom_[position / 8] >> (position % 8)) & 1; }
  void romcommanddone(std::uint8_t command);
  // Search and match: a master bit that differs from the ROM's sends the device idle.
  void followrom(bool bus);
  void startcontent();
  void startbyte();

  buslink::RomData rom_;
  bool overdrivecapable_;
  bool attached_ = true;
  bool mute_ = false;
  bool changed_ = false;
  std::uint64_t revision_ = 0;
  Speed speed_ = Speed::normal;
  Phase phase_ = Phase::idle;
  int position_ = 0;     // ROM bit in search, match and read ROM
  int searchstep_ = 0;   // 0 bit, 1 complement, 2 direction
  int bitindex_ = 0;     // slot within the current byte
  std::uint8_t shift_ = 0;
  std::optional<std::uint8_t> sending_;
};

}  // namespace sim
