// SPDX-License-Identifier: MIT
#include <numeric>

#include "buttonbus.h"
#include "sim/devicefields.h"
#include "sim/devices/memory64k.h"
#include "sim/devices/registry.h"

namespace {

using buttontest::join;
using buttontest::r;
using buttontest::reads;
using buttontest::tail;

std::vector<int> counting(int from, int count) {
  std::vector<int> values(static_cast<std::size_t>(count));
  std::iota(values.begin(), values.end(), from);
  return values;
}

std::vector<std::uint8_t> bytesof(const std::vector<int>& values) { return {values.begin(), values.end()}; }

class Memory : public buttontest::ButtonBus {
 protected:
  void SetUp() override { open({{{"rom", "0C 01 00 00 00 00 00"}}}); }
  const sim::MemoryChip& chip() { return dynamic_cast<sim::MemoryButton&>(button()).chip(); }
  std::vector<std::uint8_t> memory(int address, int count) {
    return {chip().memory.begin() + address, chip().memory.begin() + address + count};
  }
  // AAh: TA1, TA2, E/S, then the scratchpad up to the ending offset and FFh.
  std::vector<std::uint8_t> readscratch(int count) { return tail(exchange(join({{0xAA}, reads(count)})), 1, count); }
};

TEST_F(Memory, WriteScratchpadThenReadItBackWithItsAuthorisation) {
  exchange(join({{0x0F, 0x40, 0x01}, counting(0x20, 32)}));
  const auto back = readscratch(3 + 32 + 1);
  EXPECT_EQ(tail(back, 0, 3), (std::vector<std::uint8_t>{0x40, 0x01, 0x1F}));
  EXPECT_EQ(tail(back, 3, 32), bytesof(counting(0x20, 32)));
  EXPECT_EQ(back.back(), 0xFF);
  EXPECT_EQ(saves(), 0) << "the scratchpad is not kept in the bus file";
}

TEST_F(Memory, WriteFromAnOffsetEndsAtTheLastByteAndStopsAtTheScratchpadEnd) {
  exchange({0x0F, 0x25, 0x00, 0xA1, 0xA2, 0xA3});
  auto back = readscratch(3 + 3 + 1);
  EXPECT_EQ(back, (std::vector<std::uint8_t>{0x25, 0x00, 0x07, 0xA1, 0xA2, 0xA3, 0xFF}));

  exchange(join({{0x0F, 0x1E, 0x00}, {0xB1, 0xB2, 0xB3, 0xB4}}));
  back = readscratch(3 + 2 + 1);
  EXPECT_EQ(back, (std::vector<std::uint8_t>{0x1E, 0x00, 0x1F, 0xB1, 0xB2, 0xFF}));
}

TEST_F(Memory, WriteCutShortInsideAByteSetsThePartialFlag) {
  exchange({0x0F, 0x00, 0x00, 0xA1, 0xA2});
  buslink::xferbit(1);
  buslink::xferbit(0);
  buslink::busreset();
  // The ending offset stays at the last whole byte, with PF; and no copy takes a cut write.
  EXPECT_EQ(tail(readscratch(3), 0, 3), (std::vector<std::uint8_t>{0x00, 0x00, 0x21}));
  exchange({0x55, 0x00, 0x00, 0x21});
  EXPECT_EQ(tail(exchange(join({{0xF0, 0x00, 0x00}, reads(2)})), 3, 2), (std::vector<std::uint8_t>{0x00, 0x00}));
}

TEST_F(Memory, CopyNeedsAllThreeAuthorisationBytes) {
  exchange(join({{0x0F, 0x60, 0x00}, counting(1, 32)}));
  for (const auto& wrong : std::vector<std::vector<int>>{{0x61, 0x00, 0x1F}, {0x60, 0x01, 0x1F}, {0x60, 0x00, 0x1E},
                                                         {0x60, 0x00, 0x9F}}) {
    exchange(join({{0x55}, wrong}));
    EXPECT_EQ(memory(0x60, 32), std::vector<std::uint8_t>(32, 0)) << wrong[0] << " " << wrong[1] << " " << wrong[2];
  }
  EXPECT_EQ(saves(), 0);

  exchange({0x55, 0x60, 0x00, 0x1F});
  EXPECT_EQ(memory(0x60, 32), bytesof(counting(1, 32)));
  EXPECT_EQ(memory(0x40, 32), std::vector<std::uint8_t>(32, 0));
  EXPECT_EQ(saves(), 1);
  EXPECT_EQ(tail(readscratch(3), 0, 3), (std::vector<std::uint8_t>{0x60, 0x00, 0x9F})) << "AA set";
}

TEST_F(Memory, CopyOfAPartPageTouchesOnlyThoseBytes) {
  exchange({0x0F, 0xE4, 0x1F, 0xC1, 0xC2});
  exchange({0x55, 0xE4, 0x1F, 0x05});
  EXPECT_EQ(memory(0x1FE0, 32)[4], 0xC1);
  EXPECT_EQ(memory(0x1FE0, 32)[5], 0xC2);
  EXPECT_EQ(memory(0x1FE0, 4), std::vector<std::uint8_t>(4, 0));
  EXPECT_EQ(memory(0x1FE6, 26), std::vector<std::uint8_t>(26, 0));
}

TEST_F(Memory, ReadMemoryRunsToTheLastByteThenReadsFF) {
  exchange(join({{0x0F, 0xE0, 0x1F}, counting(0x50, 32)}));
  exchange({0x55, 0xE0, 0x1F, 0x1F});
  auto back = exchange(join({{0xF0, 0xFE, 0x1F}, reads(3)}));
  EXPECT_EQ(tail(back, 3, 3), (std::vector<std::uint8_t>{0x6E, 0x6F, 0xFF}));
  back = exchange(join({{0xF0, 0x00, 0x00}, reads(8192)}));
  EXPECT_EQ(tail(back, 3 + 0x1FE0, 32), bytesof(counting(0x50, 32)));
  EXPECT_EQ(tail(exchange(join({{0xF0, 0x00, 0x20}, reads(2)})), 3, 2), std::vector<std::uint8_t>(2, 0xFF))
      << "beyond the memory";
}

TEST(MemoryFile, PagesLoadAndSaveWithoutTrailingBlankPages) {
  nlohmann::json fields = {{"pages", {std::string(64, '0'), "41 42 43", std::string(64, '0')}}};
  auto device = sim::loaddevice(sim::parserom("0C 01 00 00 00 00 00"), fields, {});
  EXPECT_TRUE(device->overdrivecapable());
  const auto& chip = dynamic_cast<sim::MemoryButton&>(*device).chip();
  EXPECT_EQ(chip.memory[32], 0x41);
  EXPECT_EQ(chip.memory[34], 0x43);
  nlohmann::json saved;
  sim::savedevice(*device, saved);
  ASSERT_EQ(saved["pages"].size(), 2u);
  EXPECT_EQ(saved["pages"][1], "414243" + std::string(58, '0'));

  for (const auto& bad : {nlohmann::json{{"pages", "00"}}, nlohmann::json{{"pages", {1}}},
                          nlohmann::json{{"pages", {std::string(66, '0')}}},
                          nlohmann::json{{"pages", std::vector<std::string>(257, "00")}}})
    EXPECT_THROW(sim::loaddevice(sim::parserom("0C 01 00 00 00 00 00"), bad, {}), sim::BusFileError) << bad.dump();

  // In a bus file the error names the port, the device and the page as the file lists them.
  nlohmann::json document = sim::emptybus();
  document["ports"].push_back(
      {{"port", 2}, {"devices", {{{"rom", "01 A0 B1 C2 D3 E4 F5"}}, {{"rom", "0C 01 00 00 00 00 00"}, {"pages", {"00", "0Z"}}}}}});
  sim::Machine machine;
  try {
    sim::loadmachine(machine, document, {});
    ADD_FAILURE() << "accepted";
  } catch (const sim::BusFileError& error) {
    EXPECT_STREQ(error.what(), "port 2, device 2: pages[1]: 'Z' is not a hex digit");
  }
}

}  // namespace
