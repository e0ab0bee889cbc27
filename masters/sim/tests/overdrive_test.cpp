// SPDX-License-Identifier: MIT
#include <algorithm>

#include "buttonbus.h"

namespace {

const std::string memoryrom = "0C 01 00 00 00 00 00";
const std::string subkeyrom = "02 11 22 33 44 55 66";
const std::string slowrom = "01 A0 B1 C2 D3 E4 F5";
const std::string fastrom = "01 0F 00 00 00 00 00";

std::vector<buslink::RomData> searchall() {
  std::vector<buslink::RomData> found;
  for (auto more = buslink::searchfirst(); more; more = buslink::searchnext()) found.push_back(buslink::romimage());
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<buslink::RomData> roms(std::vector<std::string> texts) {
  std::vector<buslink::RomData> result;
  for (const auto& text : texts) result.push_back(sim::parserom(text));
  std::sort(result.begin(), result.end());
  return result;
}

class Overdrive : public buttontest::ButtonBus {
 protected:
  void SetUp() override {
    open({{{"rom", memoryrom}}, {{"rom", subkeyrom}}, {{"rom", slowrom}, {"overdrive", false}},
          {{"rom", fastrom}, {"overdrive", true}}});
  }
  const sim::Adapter& adapter() { return machine->port(1)->adapter; }
};

TEST_F(Overdrive, SkipThenSearchAtOverdriveFindsOnlyCapableButtons) {
  ASSERT_EQ(buslink::overdriveon(), 1);
  EXPECT_EQ(adapter().speed(), sim::Speed::overdrive);
  EXPECT_EQ(button(0).speed(), sim::Speed::overdrive);
  EXPECT_EQ(button(1).speed(), sim::Speed::normal) << "the subkey button runs at normal speed only";
  EXPECT_EQ(button(2).speed(), sim::Speed::normal);
  EXPECT_EQ(searchall(), roms({memoryrom, fastrom}));

  // The memory button answers its commands at overdrive too.
  ASSERT_EQ(buslink::searchfirst(), 1);
  ASSERT_EQ(buslink::romimage(), sim::parserom(memoryrom));
  ASSERT_EQ(buslink::selectdevice(), 1);
  EXPECT_EQ(buslink::xferbyte(0xAA), 0xAA);
  EXPECT_EQ(buslink::xferbyte(0xFF), 0x00) << "TA1 of a blank scratchpad";
  EXPECT_EQ(machine->timingfaults(), 0u);
}

TEST_F(Overdrive, ResetAtNormalSpeedBringsEveryButtonBack) {
  ASSERT_EQ(buslink::overdriveon(), 1);
  EXPECT_EQ(buslink::overdriveoff(), 0);
  EXPECT_EQ(adapter().speed(), sim::Speed::normal);
  EXPECT_EQ(buslink::busreset(), 1);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(button(i).speed(), sim::Speed::normal) << i;
  EXPECT_EQ(searchall(), roms({memoryrom, subkeyrom, slowrom, fastrom}));
}

// The overdrive skip selects every button; those left at normal speed sit out the
// overdrive slots and take part again once the master is back at normal speed.
TEST_F(Overdrive, ButtonsLeftAtNormalSpeedSitOutOverdriveSlotsOnly) {
  open({{{"rom", subkeyrom}, {"scratchpad", std::string(128, '5')}}, {{"rom", memoryrom}}});
  ASSERT_EQ(buslink::overdriveon(), 1);
  EXPECT_EQ(buslink::rawbyte(0xAA), 0xAA);
  EXPECT_EQ(buslink::rawbyte(0xFF), 0x00) << "TA1 from the memory button, at overdrive";
  EXPECT_EQ(buslink::overdriveoff(), 0);
  EXPECT_EQ(buslink::rawbyte(0x69), 0x69);
  EXPECT_EQ(buslink::rawbyte(0xC0), 0xC0);
  EXPECT_EQ(buslink::rawbyte(0x3F), 0x3F);
  EXPECT_EQ(buslink::rawbyte(0xFF), 0x55) << "the subkey button's scratchpad, at normal speed";
  EXPECT_EQ(buslink::busreset(), 1);
  EXPECT_EQ(searchall(), roms({subkeyrom, memoryrom}));
}

TEST_F(Overdrive, WithoutCapableButtonsNothingAnswersAtOverdrive) {
  open({{{"rom", subkeyrom}}, {{"rom", slowrom}, {"overdrive", false}}});
  EXPECT_EQ(buslink::overdriveon(), 1) << "the adapter still switches";
  EXPECT_EQ(buslink::searchfirst(), 0);
  buslink::overdriveoff();
  EXPECT_EQ(searchall(), roms({subkeyrom, slowrom}));
}

}  // namespace
