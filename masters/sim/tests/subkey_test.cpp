// SPDX-License-Identifier: MIT
#include <algorithm>
#include <numeric>
#include <set>

#include "buttonbus.h"
#include "sim/devicefields.h"
#include "sim/devices/registry.h"
#include "sim/devices/subkey.h"

namespace {

using buttontest::join;
using buttontest::r;
using buttontest::reads;
using buttontest::tail;

const std::vector<int> id = {'I', 'D', '0', '0', '0', '0', '0', '1'};
const std::vector<int> password = {'P', 'A', 'S', 'S', '1', '2', '3', '4'};
const std::vector<int> wrongpassword = {'P', 'A', 'S', 'S', '1', '2', '3', '5'};

std::vector<std::uint8_t> bytesof(const std::vector<int>& values) { return {values.begin(), values.end()}; }

std::vector<int> counting(int from, int count) {
  std::vector<int> values(static_cast<std::size_t>(count));
  std::iota(values.begin(), values.end(), from);
  return values;
}

std::string hexof(const std::vector<int>& values) {
  const auto bytes = bytesof(values);
  return sim::hextext(bytes.data(), bytes.size());
}

const std::vector<int> data = counting(0x40, 48);
const std::vector<int> scratch = counting(0x80, 64);

nlohmann::json subkeydevice(const std::string& rom = "02 11 22 33 44 55 66") {
  return {{"rom", rom},
          {"subkeys", {{{"id", hexof(id)}, {"password", hexof(password)}, {"data", hexof(data)}},
                       {{"id", "0101010101010101"}}}},
          {"scratchpad", hexof(scratch)}};
}

class Subkey : public buttontest::ButtonBus {
 protected:
  void SetUp() override { open({subkeydevice()}); }
  const sim::SubkeyChip& chip() { return dynamic_cast<sim::SubkeyButton&>(this->button()).chip(); }
  std::vector<std::uint8_t> keydata(int k = 0) { return {chip().subkeys[k].data.begin(), chip().subkeys[k].data.end()}; }
  std::vector<std::uint8_t> keyid(int k = 0) { return {chip().subkeys[k].id.begin(), chip().subkeys[k].id.end()}; }
  std::vector<std::uint8_t> keypassword(int k = 0) {
    return {chip().subkeys[k].password.begin(), chip().subkeys[k].password.end()};
  }
};

TEST_F(Subkey, WritePasswordSendsIdTakesEchoThenStoresNewKeyAndErasesData) {
  const std::vector<int> newid = {'N', 'E', 'W', 0, 0, 0, 0, 0};
  const std::vector<int> newpassword = {'p', 'w', 0, 0, 0, 0, 0, 0};
  const auto back = exchange(join({{0x5A, 0x00, 0xFF}, reads(8), id, newid, newpassword}));
  EXPECT_EQ(tail(back, 3, 8), bytesof(id));
  EXPECT_EQ(keyid(), bytesof(newid));
  EXPECT_EQ(keypassword(), bytesof(newpassword));
  EXPECT_EQ(keydata(), std::vector<std::uint8_t>(48, 0));
  EXPECT_EQ(saves(), 1);
  EXPECT_EQ(keyid(1), std::vector<std::uint8_t>(8, 1)) << "other subkeys untouched";
}

TEST_F(Subkey, WritePasswordChangesNothingWithoutTheRightEchoOrBeforeTheSixteenthByte) {
  auto wrongecho = id;
  wrongecho[7] ^= 0x01;
  exchange(join({{0x5A, 0x00, 0xFF}, reads(8), wrongecho, counting(1, 16)}));
  exchange(join({{0x5A, 0x00, 0xFF}, reads(8), id, counting(1, 15)}));
  buslink::busreset();
  EXPECT_EQ(keyid(), bytesof(id));
  EXPECT_EQ(keypassword(), bytesof(password));
  EXPECT_EQ(keydata(), bytesof(data));
  EXPECT_EQ(saves(), 0);
}

TEST_F(Subkey, WrongComplementSendsTheButtonIdle) {
  for (const auto& [command, address] : std::vector<std::pair<int, int>>{
           {0x5A, 0x00}, {0x99, 0x10}, {0x66, 0x10}, {0x69, 0xC0}, {0x5A, 0x40}}) {
    const auto back = exchange(join({{command, address, (~address & 0xFF) ^ 0x04}, reads(8)}));
    EXPECT_EQ(tail(back, 3, 8), std::vector<std::uint8_t>(8, 0xFF)) << std::hex << command;
  }
  exchange(join({{0x99, 0x10, 0xEE}, reads(8), password, counting(0, 48)}));
  exchange(join({{0x96, 0xC0, 0x3E}, counting(0, 64)}));
  EXPECT_EQ(keydata(), bytesof(data));
  EXPECT_EQ(chip().scratchpad[0], 0x80);
  EXPECT_EQ(saves(), 0);
}

TEST_F(Subkey, WriteSubkeyStoresFromTheOffsetUnderTheRightPasswordOnly) {
  const auto back = exchange(join({{0x99, 0x10, 0xEF}, reads(8), password, counting(0, 48)}));
  EXPECT_EQ(tail(back, 3, 8), bytesof(id));
  EXPECT_EQ(keydata(), bytesof(counting(0, 48)));
  EXPECT_EQ(saves(), 1);

  exchange(join({{0x99, 0x30, 0xCF}, reads(8), password, std::vector<int>(16, 0xEE)}));
  auto expected = bytesof(counting(0, 48));
  std::fill(expected.begin() + 32, expected.end(), 0xEE);
  EXPECT_EQ(keydata(), expected);

  exchange(join({{0x99, 0x10, 0xEF}, reads(8), wrongpassword, std::vector<int>(48, 0x11)}));
  EXPECT_EQ(keydata(), expected);
  EXPECT_EQ(keypassword(), bytesof(password));
}

TEST_F(Subkey, WriteSubkeyCutShortKeepsAndSavesWhatArrived) {
  exchange(join({{0x99, 0x10, 0xEF}, reads(8), password, {1, 2, 3}}));
  buslink::busreset();
  EXPECT_EQ(tail(keydata(), 0, 4), (std::vector<std::uint8_t>{1, 2, 3, 0x43}));
  EXPECT_EQ(saves(), 1);
}

TEST_F(Subkey, ReadSubkeySendsIdThenDataFromTheOffset) {
  auto back = exchange(join({{0x66, 0x10, 0xEF}, reads(8), password, reads(49)}));
  EXPECT_EQ(tail(back, 3, 8), bytesof(id));
  EXPECT_EQ(tail(back, 19, 48), bytesof(data));
  EXPECT_EQ(back.back(), 0xFF) << "nothing after the last byte";

  back = exchange(join({{0x66, 0x70, 0x8F}, reads(8), std::vector<int>(8, 0), reads(16)}));
  EXPECT_EQ(tail(back, 3, 8), std::vector<std::uint8_t>(8, 1)) << "subkey 1 is addressed by bits 6 and 7";
  EXPECT_EQ(tail(back, 19, 16), std::vector<std::uint8_t>(16, 0));
  back = exchange(join({{0x66, 0x30, 0xCF}, reads(8), password, reads(16)}));
  EXPECT_EQ(tail(back, 19, 16), tail(bytesof(data), 32, 16));
  EXPECT_EQ(saves(), 0);
}

TEST_F(Subkey, ReadSubkeyWithAWrongPasswordSendsNoiseAndKeepsTheData) {
  const auto first = tail(exchange(join({{0x66, 0x10, 0xEF}, reads(8), wrongpassword, reads(48)})), 19, 48);
  const auto second = tail(exchange(join({{0x66, 0x10, 0xEF}, reads(8), wrongpassword, reads(48)})), 19, 48);
  EXPECT_NE(first, bytesof(data));
  EXPECT_NE(first, second) << "the generator moves on";
  EXPECT_GT(std::set<std::uint8_t>(first.begin(), first.end()).size(), 24u);
  EXPECT_EQ(keydata(), bytesof(data));
  EXPECT_EQ(saves(), 2) << "each read moved the seed on, and it is saved";

  // The same seed in the bus file gives the same bytes.
  nlohmann::json saved = subkeydevice();
  saved["seed"] = sim::defaultseed;
  open({saved});
  EXPECT_EQ(tail(exchange(join({{0x66, 0x10, 0xEF}, reads(8), wrongpassword, reads(48)})), 19, 48), first);
}

TEST_F(Subkey, ScratchpadWriteAndReadFromTheOffset) {
  exchange({0x96, 0xC5, 0x3A, 0xA1, 0xA2, 0xA3});
  auto expected = bytesof(scratch);
  expected[5] = 0xA1, expected[6] = 0xA2, expected[7] = 0xA3;
  const auto back = exchange(join({{0x69, 0xC0, 0x3F}, reads(65)}));
  EXPECT_EQ(saves(), 1) << "saved when the reset ended the write";
  EXPECT_EQ(tail(back, 3, 64), expected);
  EXPECT_EQ(back.back(), 0xFF);
  EXPECT_EQ(tail(exchange(join({{0x69, 0xFE, 0x01}, reads(3)})), 3, 3),
            (std::vector<std::uint8_t>{expected[62], expected[63], 0xFF}));
}

TEST_F(Subkey, ScratchpadIsSubkeyThreeOnly) {
  EXPECT_EQ(tail(exchange(join({{0x69, 0x00, 0xFF}, reads(8)})), 3, 8), std::vector<std::uint8_t>(8, 0xFF));
  EXPECT_EQ(tail(exchange(join({{0x66, 0xD0, 0x2F}, reads(8)})), 3, 8), std::vector<std::uint8_t>(8, 0xFF));
  exchange(join({{0x5A, 0xC0, 0x3F}, reads(8), reads(8), counting(0, 16)}));
  EXPECT_EQ(chip().scratchpad[0], 0x80);
  EXPECT_EQ(saves(), 0);
}

TEST_F(Subkey, KT5137AnswersTheSame) {
  open({subkeydevice("82 01 02 03 04 05 06")});
  const auto back = exchange(join({{0x66, 0x10, 0xEF}, reads(8), password, reads(48)}));
  EXPECT_EQ(tail(back, 19, 48), bytesof(data));
  EXPECT_FALSE(this->button().overdrivecapable());
}

TEST(SubkeyFile, SavesWhatItLoaded) {
  const auto device = sim::loaddevice(sim::parserom("02 11 22 33 44 55 66"), subkeydevice(), {});
  nlohmann::json saved;
  sim::savedevice(*device, saved);
  EXPECT_EQ(saved["subkeys"].size(), 3u);
  EXPECT_EQ(saved["subkeys"][0]["id"], hexof(id));
  EXPECT_EQ(saved["subkeys"][0]["password"], hexof(password));
  EXPECT_EQ(saved["subkeys"][0]["data"], hexof(data));
  EXPECT_EQ(saved["subkeys"][1]["id"], "0101010101010101");
  EXPECT_EQ(saved["subkeys"][2]["data"], std::string(96, '0'));
  EXPECT_EQ(saved["scratchpad"], hexof(scratch));
  EXPECT_EQ(saved["seed"], sim::defaultseed);
}

TEST(SubkeyFile, MalformedFieldsAreRefusedByName) {
  const std::vector<std::pair<nlohmann::json, std::string>> cases = {
      {{{"subkeys", "00"}}, "subkeys"},
      {{{"subkeys", {nlohmann::json::object(), nlohmann::json::object(), nlohmann::json::object(),
                     nlohmann::json::object()}}}, "at most 3"},
      {{{"subkeys", {{{"id", "00112233445566778899"}}}}}, "subkey 0 id"},
      {{{"subkeys", {{{"password", "zz"}}}}}, "subkey 0 password"},
      {{{"scratchpad", std::string(130, '0')}}, "scratchpad"},
      {{{"seed", -1}}, "seed"},
      {{{"seed", "12"}}, "seed"},
  };
  for (const auto& [fields, named] : cases) {
    try {
      sim::loaddevice(sim::parserom("02 11 22 33 44 55 66"), fields, {});
      ADD_FAILURE() << fields.dump() << " was accepted";
    } catch (const sim::BusFileError& error) {
      EXPECT_NE(std::string(error.what()).find(named), std::string::npos) << error.what();
    }
  }
}

}  // namespace
