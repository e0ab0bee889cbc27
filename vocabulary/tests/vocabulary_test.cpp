// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "vocabulary/families.h"
#include "vocabulary/hex.h"
#include "vocabulary/rom.h"

namespace {

using buslink::RomData;

TEST(Rom, SevenBytesGetTheirCheckByteAndEightAreTakenAsGiven) {
  // The demo bus's buttons, with the check bytes the programs print for them.
  const struct {
    const char* text;
    std::optional<RomData> rom;
  } cases[] = {
      {"04 3C 1A 00 00 00 00", RomData{0x04, 0x3C, 0x1A, 0, 0, 0, 0, 0xA5}},
      {"0c0100000000 00", RomData{0x0C, 0x01, 0, 0, 0, 0, 0, 0x32}},
      {"02 11 22 33 44 55 66", RomData{0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x32}},
      {"01 A0 B1 C2 D3 E4 F5", RomData{0x01, 0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5, 0x25}},
      {"04 3C 1A 00 00 00 00 00", RomData{0x04, 0x3C, 0x1A, 0, 0, 0, 0, 0x00}},
      {"04 3C 1A 00 00 00 0", std::nullopt},        // an odd digit
      {"04 3C 1A 00 00 00", std::nullopt},          // six bytes
      {"04 3C 1A 00 00 00 00 A5 00", std::nullopt},  // nine
      {"04-3C-1A-00-00-00-00", std::nullopt},       // only spaces may part the bytes
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(vocabulary::parserom(c.text), c.rom) << c.text;
}

TEST(Hex, ReadsTwoDigitsAByteAndNamesWhereItStops) {
  using Kind = vocabulary::HexFault::Kind;
  const struct {
    const char* text;
    std::vector<std::uint8_t> bytes;
    Kind kind;
    std::size_t at;
  } cases[] = {
      {"0a1BfF", {0x0A, 0x1B, 0xFF}, Kind::none, 0},
      {" 0A 1b\tff\n", {0x0A, 0x1B, 0xFF}, Kind::none, 0},  // white space anywhere
      {"0 A", {0x0A}, Kind::none, 0},                        // even inside a byte
      {"", {}, Kind::none, 0},
      {"0A1", {0x0A}, Kind::odd, 3},
      {"0A-1B", {0x0A}, Kind::notdigit, 2},
      {"0x0A", {}, Kind::notdigit, 1},
  };
  for (const auto& c : cases) {
    vocabulary::HexFault fault;
    EXPECT_EQ(vocabulary::readhex(c.text, fault), c.bytes) << c.text;
    EXPECT_EQ(fault.kind, c.kind) << c.text;
    if (c.kind != Kind::none) {
      EXPECT_EQ(fault.at, c.at) << c.text;
    }
  }
  const std::vector<std::uint8_t> bytes = {0x0A, 0x1B, 0xFF};
  EXPECT_EQ(vocabulary::hextext(bytes), "0A1BFF");
  EXPECT_EQ(vocabulary::hextext(bytes, true), "0A 1B FF");
}

TEST(Hex, DumpsAsHexdumpDoesAndSqueezesOnlyWhenAsked) {
  std::vector<std::uint8_t> bytes(48, 0x41);
  bytes[47] = 0x00;
  std::ostringstream squeezed, whole;
  vocabulary::hexdump(squeezed, bytes, 0x100, true);
  vocabulary::hexdump(whole, bytes, 0x100, false);
  const std::string line = " 41 41 41 41 41 41 41 41  41 41 41 41 41 41 41 41  |AAAAAAAAAAAAAAAA|\n";
  EXPECT_EQ(whole.str(), "00000100 " + line + "00000110 " + line +
                             "00000120  41 41 41 41 41 41 41 41  41 41 41 41 41 41 41 00  |AAAAAAAAAAAAAAA.|\n00000130\n");
  EXPECT_EQ(squeezed.str(), "00000100 " + line +
                                "*\n00000120  41 41 41 41 41 41 41 41  41 41 41 41 41 41 41 00  |AAAAAAAAAAAAAAA.|\n00000130\n");
}

TEST(Rom, TextAndBusOrder) {
  EXPECT_EQ(vocabulary::romtext(RomData{0x04, 0x3C, 0x1A, 0, 0, 0, 0, 0xA5}), "04 3C 1A 00 00 00 00 A5");
  // Bit 0 of byte 0 decides first: 04h (bit 0 clear) before 01h (bit 0 set), 0Ch before 02h.
  const RomData kt6208{0x04}, rom01{0x01}, memory{0x0C}, kt5102{0x02};
  EXPECT_TRUE(vocabulary::busorderless(kt6208, rom01));
  EXPECT_FALSE(vocabulary::busorderless(rom01, kt6208));
  EXPECT_TRUE(vocabulary::busorderless(memory, kt5102));
  EXPECT_FALSE(vocabulary::busorderless(kt6208, kt6208));
}

TEST(Rom, PrefixesPickRomsOrNameTheirFault) {
  const struct {
    const char* text;
    const char* digits;
    const char* error;
  } cases[] = {
      {"04", "04", ""},
      {"0c 01", "0C01", ""},
      {"4", "", "ROM '4': give at least the family byte"},
      {"0x04", "", "ROM '0x04' is not hex"},
      {"04 3C 1A 00 00 00 00 A5 00", "", "ROM '04 3C 1A 00 00 00 00 A5 00' is longer than 8 bytes"},
  };
  for (const auto& c : cases) {
    const vocabulary::RomPrefix prefix = vocabulary::romprefix(c.text);
    EXPECT_EQ(prefix.digits, c.digits) << c.text;
    EXPECT_EQ(prefix.error, c.error) << c.text;
  }
  const std::vector<RomData> roms = {{0x04, 0x3C}, {0x0C, 0x01}, {0x04, 0x3D}, {0x04, 0x3C}};
  EXPECT_EQ(vocabulary::romsbeginning("043C", roms), (std::vector<std::size_t>{0, 3}));
  EXPECT_EQ(vocabulary::romsbeginning("04", roms), (std::vector<std::size_t>{0, 2, 3}));
  EXPECT_EQ(vocabulary::romsbeginning("0C010000000000000", roms), std::vector<std::size_t>{});
}

TEST(Names, FamiliesAndPorts) {
  EXPECT_EQ(vocabulary::familyname(0x04), "KT6208");
  EXPECT_EQ(vocabulary::familyname(0x84), "KT6241");
  EXPECT_EQ(vocabulary::familyname(0x02), "KT5102");
  EXPECT_EQ(vocabulary::familyname(0x82), "KT5137");
  EXPECT_EQ(vocabulary::familyname(0x0C), "64-kbit memory");
  EXPECT_EQ(vocabulary::familyname(0x01), "family 01h");
  EXPECT_EQ(vocabulary::modelname(0xFF), nullptr);
  EXPECT_STREQ(vocabulary::portaddress(1), "378h");
  EXPECT_STREQ(vocabulary::portaddress(2), "278h");
  EXPECT_STREQ(vocabulary::portaddress(3), "3BCh");
  EXPECT_EQ(vocabulary::portaddress(0), nullptr);
  EXPECT_EQ(vocabulary::portaddress(4), nullptr);
}

}  // namespace
