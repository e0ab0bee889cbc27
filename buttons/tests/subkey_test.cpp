// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <numeric>

#include "zebkit/buslink.h"
#include "sim/testing/testbus.h"
#include "buttons/subkey.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using buttons::SubkeyBuffer;

const Bytes id = {'K', 'E', 'Y', '0', 0, 0, 0, 0};
const Bytes password = {'o', 'p', 'e', 'n', 0, 0, 0, 0};

Bytes counting(std::uint8_t from, std::size_t count) {
  Bytes bytes(count);
  std::iota(bytes.begin(), bytes.end(), from);
  return bytes;
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes range(const SubkeyBuffer& buffer, std::size_t from, std::size_t to) {
  return {buffer.begin() + static_cast<std::ptrdiff_t>(from), buffer.begin() + static_cast<std::ptrdiff_t>(to)};
}

const Bytes data = counting(0x30, 48);
const Bytes scratchpad = counting(0x80, 64);

class SubkeyCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    nlohmann::json document = sim::emptybus();
    document["ports"].push_back(
        {{"port", 1},
         {"devices",
          {{{"rom", "02 11 22 33 44 55 66"},
            {"subkeys", {{{"id", sim::hextext(id.data(), 8)},
                          {"password", sim::hextext(password.data(), 8)},
                          {"data", sim::hextext(data.data(), 48)}}}},
            {"scratchpad", sim::hextext(scratchpad.data(), 64)}}}}});
    bus = std::make_unique<sim::testing::TestBus>(document);
    recorder = std::make_unique<sim::testing::BusRecorder>(bus->machine.port(1)->bus);
    buslink::portselect(1);
    buslink::keyopen();
    ASSERT_EQ(buslink::searchfirst(), 1);
    recorder->clear();
    std::iota(buffer.begin(), buffer.end(), 0xA0);
  }
  // The bytes after the select's ROM bits, as the bus carried them.
  Bytes sent() {
    const auto transactions = recorder->transactions();
    EXPECT_EQ(transactions.size(), 1u);
    if (transactions.empty()) return {};
    EXPECT_EQ(transactions.back().romcommand, 0xF0);
    return transactions.back().bytes;
  }
  std::unique_ptr<sim::testing::TestBus> bus;
  std::unique_ptr<sim::testing::BusRecorder> recorder;
  SubkeyBuffer buffer;
};

TEST_F(SubkeyCommands, WritePasswordEchoesTheIdThenSendsNewIdAndPassword) {
  const SubkeyBuffer before = buffer;
  ASSERT_EQ(buttons::writepassword(buffer, 0), 1);
  EXPECT_EQ(sent(), join({{0x5A, 0x00, 0xFF}, id, id, range(buffer, 0, 16)}));
  EXPECT_EQ(buffer, before);
}

TEST_F(SubkeyCommands, WriteSubkeyReadsTheIdThenSendsPasswordAndData) {
  const SubkeyBuffer before = buffer;
  ASSERT_EQ(buttons::writesubkey(buffer, 0), 1);
  EXPECT_EQ(sent(), join({{0x99, 0x10, 0xEF}, id, range(buffer, 8, 64)}));
  EXPECT_EQ(buffer, before);
}

TEST_F(SubkeyCommands, ReadSubkeyFillsIdAndDataAndKeepsThePassword) {
  std::copy(password.begin(), password.end(), buffer.begin() + 8);
  ASSERT_EQ(buttons::readsubkey(buffer, 0), 1);
  EXPECT_EQ(sent(), join({{0x66, 0x10, 0xEF}, id, password, data}));
  EXPECT_EQ(range(buffer, 0, 8), id);
  EXPECT_EQ(range(buffer, 8, 16), password);
  EXPECT_EQ(range(buffer, 16, 64), data);
}

TEST_F(SubkeyCommands, ReadSubkeyWithAWrongPasswordStoresWhateverCame) {
  const Bytes wrong = {'o', 'p', 'e', 'N', 0, 0, 0, 0};
  std::copy(wrong.begin(), wrong.end(), buffer.begin() + 8);
  ASSERT_EQ(buttons::readsubkey(buffer, 0), 1) << "a wrong password is not the command's to notice";
  EXPECT_EQ(range(buffer, 0, 8), id);
  EXPECT_EQ(range(buffer, 8, 16), wrong);
  EXPECT_NE(range(buffer, 16, 64), data);
  EXPECT_EQ(sent(), join({{0x66, 0x10, 0xEF}, id, wrong, range(buffer, 16, 64)}));

  std::copy(password.begin(), password.end(), buffer.begin() + 8);
  ASSERT_EQ(buttons::readsubkey(buffer, 0), 1);
  EXPECT_EQ(range(buffer, 16, 64), data) << "the button kept its secure data";
}

// Subkey 3 is the scratchpad: the button goes idle, so every read comes back FFh.
TEST_F(SubkeyCommands, SubkeyThreeAddressBytes) {
  const Bytes idle(8, 0xFF);
  ASSERT_EQ(buttons::writepassword(buffer, 3), 1);
  EXPECT_EQ(sent(), join({{0x5A, 0xC0, 0x3F}, idle, idle, range(buffer, 0, 16)}));
  recorder->clear();
  ASSERT_EQ(buttons::writesubkey(buffer, 3), 1);
  EXPECT_EQ(sent(), join({{0x99, 0xD0, 0x2F}, idle, range(buffer, 8, 64)}));
  recorder->clear();
  ASSERT_EQ(buttons::readsubkey(buffer, 3), 1);
  const Bytes pass = range(buffer, 8, 16);
  EXPECT_EQ(sent(), join({{0x66, 0xD0, 0x2F}, idle, pass, Bytes(48, 0xFF)}));
  EXPECT_EQ(range(buffer, 0, 8), idle);
  EXPECT_EQ(range(buffer, 16, 64), Bytes(48, 0xFF));
}

TEST_F(SubkeyCommands, ReadSubkeyScratchReadsAll64BytesFromSubkeyThree) {
  buttons::SubkeyScratchpad pad{};
  ASSERT_EQ(buttons::readsubkeyscratch(pad), 1);
  EXPECT_EQ(sent(), join({{0x69, 0xC0, 0x3F}, scratchpad}));
  EXPECT_EQ(Bytes(pad.begin(), pad.end()), scratchpad);
}

TEST_F(SubkeyCommands, FailedSelectSendsNothingAndLeavesTheBuffer) {
  bus->device(1, 0).setattached(false);
  const SubkeyBuffer before = buffer;
  EXPECT_EQ(buttons::writepassword(buffer, 0), 0);
  EXPECT_EQ(buttons::writesubkey(buffer, 0), 0);
  EXPECT_EQ(buttons::readsubkey(buffer, 0), 0);
  buttons::SubkeyScratchpad pad{};
  EXPECT_EQ(buttons::readsubkeyscratch(pad), 0);
  EXPECT_EQ(recorder->slotcount(), 8u) << "the two reset slots of each select, nothing else";
  EXPECT_EQ(buffer, before);
  EXPECT_EQ(pad, buttons::SubkeyScratchpad{});
}

}  // namespace
