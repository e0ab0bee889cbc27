// SPDX-License-Identifier: MIT
// KT5102 and KT5137 (families 02h, 82h): three password-guarded subkeys and a
// 64-byte scratchpad. Normal speed only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "sim/devices/device.h"

namespace sim {

inline constexpr std::uint8_t familykt5102 = 0x02;
inline constexpr std::uint8_t familykt5137 = 0x82;

namespace subkeycmd {
inline constexpr std::uint8_t writepassword = 0x5A;  // ID out, echo in, new ID and password in; erases the data
inline constexpr std::uint8_t writesubkey = 0x99;    // ID out, password in, then data stored from the offset
inline constexpr std::uint8_t readsubkey = 0x66;     // ID out, password in, then data (or noise) out
inline constexpr std::uint8_t writescratch = 0x96;   // scratchpad in, from the offset
inline constexpr std::uint8_t readscratch = 0x69;    // scratchpad out, from the offset
}  // namespace subkeycmd

inline constexpr int subkeycount = 3;
inline constexpr int scratchsubkey = 3;      // subkey number 3 addresses the scratchpad
inline constexpr int subkeysize = 64;        // ID 0-7, password 8-15, data 16-63
inline constexpr int subkeydataoffset = 16;
inline constexpr std::uint32_t defaultseed = 0x2545F491;

struct SubkeyChip {
  struct Subkey {
    std::array<std::uint8_t, 8> id;
    std::array<std::uint8_t, 8> password;
    std::array<std::uint8_t, 48> data;
  };
  enum class Step {
    idle, command, address, complement,
    sendid, echo, newkey,       // 5Ah
    password, store, send,      // 99h, 66h
    scratchin, scratchout,      // 96h, 69h
  };

  std::array<Subkey, subkeycount> subkeys;
  std::array<std::uint8_t, subkeysize> scratchpad;
  std::uint32_t seed;  // noise generator for reads with a wrong password

  Step step;
  std::uint8_t command;
  std::uint8_t address;
  int count;       // bytes of the current step
  int position;    // offset within the subkey or scratchpad
  bool matched;    // the password sent matched
  bool unsaved;    // bytes stored (or noise drawn) since the last save
  std::array<std::uint8_t, 16> incoming;  // password given, or new ID and password

  // Power-on: a blank button, no command running.
  void reset();
  void endcommand();
};

class SubkeyButton final : public Device {
 public:
  explicit SubkeyButton(const buslink::RomData& rom);

  const SubkeyChip& chip() const { return chip_; }

  // What a bus file keeps of the button.
  struct Contents {
    std::array<SubkeyChip::Subkey, subkeycount> subkeys;
    std::array<std::uint8_t, subkeysize> scratchpad;
    std::uint32_t seed;
  };
  Contents contents() const { return {chip_.subkeys, chip_.scratchpad, chip_.seed}; }
  void restore(const Contents& contents);

 protected:
  void selected() override;
  std::optional<std::uint8_t> sendbyte() override;
  void bytedone(std::uint8_t bus) override;
  void aborted() override;

 private:
  void complementdone(std::uint8_t bus);
  void finish();
  std::uint8_t subkeybyte(int subkey, int offset) const;

  SubkeyChip chip_;
};

std::unique_ptr<Device> makesubkeybutton(const buslink::RomData& rom, const DeviceContext& context);

}  // namespace sim
