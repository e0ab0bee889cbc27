// SPDX-License-Identifier: MIT
// The clock-plus-memory button's commands and write sequences, as they cross the bus.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zebkit/buslink.h"
#include "zebkit/buslink/link.h"
#include "zebkit/buslink/selected.h"
#include "buttons/memory.h"
#include "sim/devices/clockmemory.h"
#include "sim/hexfield.h"
#include "sim/testing/testbus.h"

namespace {

using buttons::AuthBytes;
using buttons::PageBuffer;
using sim::testing::BusRecorder;
using sim::testing::Transaction;

constexpr std::uint8_t selectcommand = 0xF0;  // every select is a search-command pass over the ROM

std::string hex(const std::uint8_t* bytes, std::size_t size) { return sim::hextext(bytes, size, true); }
std::string hex(const std::vector<std::uint8_t>& bytes) { return hex(bytes.data(), bytes.size()); }
std::string hex(const PageBuffer& bytes) { return hex(bytes.data(), bytes.size()); }

PageBuffer counting(std::uint8_t first) {
  PageBuffer buffer;
  for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<std::uint8_t>(first + i);
  return buffer;
}

// What followed each select on the bus, one string per select.
std::vector<std::string> commands(const BusRecorder& recorder) {
  std::vector<std::string> result;
  for (const Transaction& transaction : recorder.transactions()) {
    EXPECT_EQ(transaction.romcommand, selectcommand);
    result.push_back(hex(transaction.bytes));
  }
  return result;
}

using sim::testing::busof;

nlohmann::json clockbus() {
  const PageBuffer page15 = counting(0xE0);
  nlohmann::json pages = nlohmann::json::array();
  for (int page = 0; page < 15; ++page) pages.push_back("");
  pages.push_back(sim::hextext(page15.data(), page15.size()));
  return busof({{{"rom", "04 3C 1A 00 00 00 00"}, {"pages", pages}}});
}

void findbutton() {
  ASSERT_TRUE(buslink::portselect(1));
  buslink::keyopen();
  ASSERT_TRUE(buslink::searchfirst());
}

class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    findbutton();
    recorder.clear();
  }
  sim::ClockMemory& button() { return dynamic_cast<sim::ClockMemory&>(bus.device(1, 0)); }

  sim::testing::TestBus bus{clockbus()};
  BusRecorder recorder{bus.machine.port(1)->bus};
};

TEST(PageAddress, IsTheLowThenTheHighByteOfPageTimes32) {
  struct Case {
    std::uint8_t page, ta1, ta2;
  };
  for (const Case c : {Case{0, 0x00, 0x00}, Case{1, 0x20, 0x00}, Case{8, 0x00, 0x01}, Case{15, 0xE0, 0x01},
                       Case{16, 0x00, 0x02}}) {
    SCOPED_TRACE(static_cast<int>(c.page));
    EXPECT_EQ(buttons::pageaddress(c.page).ta1, c.ta1);
    EXPECT_EQ(buttons::pageaddress(c.page).ta2, c.ta2);
  }
}

TEST(TargetAddress, IsTheLowThenTheHighByteOfTheAddress) {
  EXPECT_EQ(buttons::targetaddress(0x0000).ta1, 0x00);
  EXPECT_EQ(buttons::targetaddress(0x0000).ta2, 0x00);
  EXPECT_EQ(buttons::targetaddress(0x1FE0).ta1, 0xE0);
  EXPECT_EQ(buttons::targetaddress(0x1FE0).ta2, 0x1F) << "the 64-kbit button's last page, past a clock page's reach";
}

// A 64-kbit button's page past the clock-memory button's 17, written and read by address.
TEST(MemoryCommands, WriteCopyAndReadAtAnAddressOfThe64KbitButton) {
  sim::testing::TestBus bus(busof({{{"rom", "0C 01 00 00 00 00 00"}}}));
  findbutton();
  BusRecorder recorder(bus.machine.port(1)->bus);
  const auto address = buttons::targetaddress(200 * 32);
  EXPECT_EQ(buttons::writescratch(address, counting(0x10)), 1);
  EXPECT_EQ(buttons::copyscratch({address.ta1, address.ta2, 0x1F}), 1);
  EXPECT_EQ(buttons::readmemory(address), 1);
  PageBuffer page{};
  for (auto& byte : page) byte = buslink::xferbyte(0xFF);
  EXPECT_EQ(page, counting(0x10));
  const std::string data = hex(counting(0x10));
  const std::vector<std::string> expected = {"0F 00 19 " + data, "55 00 19 1F", "F0 00 19 " + data};
  EXPECT_EQ(commands(recorder), expected);
}

TEST_F(CommandsTest, ReadPageSendsCommandAndAddressThenReads32Bytes) {
  PageBuffer buffer{};
  EXPECT_EQ(buttons::readpage(15, buffer), 1);
  EXPECT_EQ(buffer, counting(0xE0));
  EXPECT_EQ(buttons::readpage(16, buffer), 1);
  EXPECT_EQ(buffer, PageBuffer{});
  const auto sent = commands(recorder);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], "F0 E0 01 " + hex(counting(0xE0)));
  EXPECT_EQ(sent[1], "F0 00 02 " + hex(PageBuffer{}));
}

TEST_F(CommandsTest, ReadPageSaysWhetherTheButtonAnswered) {
  PageBuffer buffer{};
  ASSERT_EQ(buttons::readpage(15, buffer), 1);

  button().setattached(false);
  buffer = counting(0x01);
  EXPECT_EQ(buttons::readpage(15, buffer), 0);
  EXPECT_EQ(buffer, counting(0x01)) << "buffer left as it was";

  button().setattached(true);
  EXPECT_EQ(buttons::readpage(15, buffer), 1);
  EXPECT_EQ(buffer, counting(0xE0));
}

TEST_F(CommandsTest, AFailedSelectSendsNothingAndChangesNothing) {
  button().setattached(false);
  AuthBytes auth = {1, 2, 3};
  PageBuffer buffer = counting(0x30);
  const std::function<buslink::Truth()> steps[] = {
      [&] { return buttons::readpage(0, buffer); },
      [&] { return buttons::writescratch(0, buffer); },
      [&] { return buttons::readscratch(buffer, auth); },
      [&] { return buttons::copyscratch(auth); },
      [&] { return buttons::readmemory(buttons::targetaddress(0)); },
  };
  for (const auto& step : steps) EXPECT_EQ(step(), 0);
  EXPECT_TRUE(recorder.transactions().empty());
  EXPECT_EQ(buffer, counting(0x30));
  EXPECT_EQ(auth, (AuthBytes{1, 2, 3}));
}

TEST_F(CommandsTest, MemoryPageWriteOnTheBus) {
  PageBuffer buffer = counting(0x40);
  AuthBytes auth{};
  EXPECT_EQ(buttons::writepage(3, buffer, auth), 1);
  EXPECT_EQ(auth, (AuthBytes{0x60, 0x00, 0x1F}));
  const std::string data = hex(counting(0x40));
  const std::vector<std::string> expected = {
      "0F 60 00 " + data,
      "AA 60 00 1F " + data,
      "55 60 00 1F",
      "F0 60 00 " + data,
  };
  EXPECT_EQ(commands(recorder), expected);
  EXPECT_EQ(buffer, counting(0x40));
  EXPECT_EQ(button().memoryat(0x60), 0x40);
  EXPECT_EQ(button().memoryat(0x7F), 0x5F);
}

TEST_F(CommandsTest, RegisterWriteBackOnTheBusSetsWriteProtectWithItsThirdCopy) {
  // Status 40h, control 41h (STP, WPR) and every byte the programs do not interpret.
  PageBuffer buffer = counting(0x40);
  AuthBytes auth{};
  buttons::writeregisters(buffer, auth);
  const std::string data = hex(counting(0x40));
  const std::vector<std::string> expected = {
      "0F 00 02 " + data, "AA 00 02 1F " + data, "55 00 02 1F", "55 00 02 9F", "55 00 02 9F",
  };
  EXPECT_EQ(commands(recorder), expected);
  const auto page = button().registers();
  EXPECT_EQ(PageBuffer(page), counting(0x40)) << "all 32 bytes in place, WPR taken";
}

// A button whose scratchpad read reports fixed authorisation bytes.
class FixedScratchpad final : public sim::Device {
 public:
  FixedScratchpad(const buslink::RomData& rom, AuthBytes auth) : Device(rom, false), auth_(auth) {}

 protected:
  void selected() override { done_ = 0; }
  std::optional<std::uint8_t> sendbyte() override {
    if (reading_ && done_ >= 1 && done_ <= 3) return auth_[done_ - 1];
    return std::nullopt;
  }
  void bytedone(std::uint8_t bus) override {
    if (done_++ == 0) reading_ = bus == buttons::readscratchcommand;
  }

 private:
  AuthBytes auth_;
  int done_ = 0;
  bool reading_ = false;
};

TEST(RegisterWriteBack, SendsESAsReadThenTwiceWithBit7Set) {
  struct Case {
    std::uint8_t es, first, then;
  };
  for (const Case c : {Case{0x1F, 0x1F, 0x9F}, Case{0x9F, 0x9F, 0x9F}, Case{0x3F, 0x3F, 0xBF}}) {
    SCOPED_TRACE(static_cast<int>(c.es));
    sim::testing::TestBus bus(busof({}));
    bus.machine.port(1)->bus.add(std::make_unique<FixedScratchpad>(sim::parserom("04 01 00 00 00 00 00"),
                                                        AuthBytes{0x00, 0x02, c.es}));
    findbutton();
    BusRecorder recorder(bus.machine.port(1)->bus);
    PageBuffer buffer{};
    AuthBytes auth{};
    buttons::writeregisters(buffer, auth);
    const auto sent = commands(recorder);
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[2], "55 00 02 " + hex(&c.first, 1));
    EXPECT_EQ(sent[3], "55 00 02 " + hex(&c.then, 1));
    EXPECT_EQ(sent[4], "55 00 02 " + hex(&c.then, 1));
  }
}

// The programs' writes: noise on an address byte of the scratchpad write leaves the button
// holding another address. Nothing is copied there, and the program goes on as before: the
// page read back shows what the button holds.
TEST(ProgramWrite, AScratchpadHoldingAnotherAddressIsNotCopiedThere) {
  struct Case {
    const char* name;
    std::uint8_t page;  // 16: the register write-back
    int at;
    std::uint8_t mask;
  };
  const Case cases[] = {
      {"page 3 taken as page 2", 3, 1, 0x20},
      {"page 15 taken as page 7", 15, 2, 0x01},
      {"the register page taken as page 0", 16, 2, 0x02},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::testing::TestBus bus(clockbus());
    findbutton();
    const auto& button = dynamic_cast<sim::ClockMemory&>(bus.device(1, 0));
    std::vector<std::uint8_t> before;
    for (std::uint16_t address = 0; address < 0x200; ++address) before.push_back(button.memoryat(address));
    const auto registers = button.registers();
    sim::testing::Glitch glitch(bus.machine.port(1)->bus, 0x0F, c.at, c.mask);
    PageBuffer buffer = counting(0x40);
    AuthBytes auth{};
    if (c.page == 16) {
      buttons::writeregisters(buffer, auth);
    } else {
      EXPECT_TRUE(buttons::writepage(c.page, buffer, auth));
      EXPECT_EQ(hex(buffer), hex(c.page == 15 ? counting(0xE0) : PageBuffer{}));
    }
    EXPECT_EQ(glitch.struck(), 1);
    for (const std::uint8_t command : glitch.commands()) EXPECT_NE(command, 0x55) << "a copy was sent";
    std::vector<std::uint8_t> after;
    for (std::uint16_t address = 0; address < 0x200; ++address) after.push_back(button.memoryat(address));
    EXPECT_EQ(hex(after), hex(before));
    EXPECT_EQ(button.registers(), registers);
  }
}

// A write on a selected button: where it stopped when the button left before each step,
// and that a scratchpad holding anything else than the write is never copied.
TEST(SelectedWrite, SaysWhichStepFailed) {
  using buttons::WriteStep;
  const WriteStep steps[] = {WriteStep::writescratch, WriteStep::readscratch, WriteStep::copy, WriteStep::readback,
                             WriteStep::done};
  for (int leaveat = 0; leaveat < 5; ++leaveat) {
    SCOPED_TRACE(leaveat);
    sim::testing::TestBus bus(clockbus());
    buslink::Link link(bus.machine);
    buslink::Port& port = *link.port(1);
    port.open();
    auto button = buslink::Selected::replay(port, sim::parserom("04 3C 1A 00 00 00 00"));
    ASSERT_TRUE(button);
    // Each select starts with two reset slots: the button goes before the one of step `leaveat`.
    int resets = 0;
    bus.machine.port(1)->bus.setlistener([&](const sim::Bus::Slot& slot) {
      if (slot.reset && ++resets == 2 * leaveat + 1) bus.device(1, 0).setattached(false);
    });
    const buttons::PageWrite write = buttons::writepage(*button, buttons::pageaddress(3), counting(0x40));
    EXPECT_EQ(write.failed, steps[leaveat]);
    const auto& memory = dynamic_cast<sim::ClockMemory&>(bus.device(1, 0));
    EXPECT_EQ(memory.memoryat(0x60) == 0x40, leaveat >= 3) << "copied only once the copy was sent";
    if (leaveat == 4) {
      EXPECT_EQ(write.readback, counting(0x40));
    }
  }
  struct Case {
    AuthBytes auth;
    WriteStep failed;
  };
  for (const Case c : {Case{{0x60, 0x00, 0x1F}, WriteStep::scratchdiffers}, Case{{0x40, 0x00, 0x1F}, WriteStep::scratchdiffers},
                       Case{{0x60, 0x00, 0x3F}, WriteStep::scratchdiffers}}) {
    sim::testing::TestBus bus(busof({}));
    bus.machine.port(1)->bus.add(std::make_unique<FixedScratchpad>(sim::parserom("04 01 00 00 00 00 00"), c.auth));
    buslink::Link link(bus.machine);
    link.port(1)->open();
    auto button = buslink::Selected::replay(*link.port(1), sim::parserom("04 01 00 00 00 00 00"));
    ASSERT_TRUE(button);
    BusRecorder recorder(bus.machine.port(1)->bus);
    const buttons::PageWrite write = buttons::writepage(*button, buttons::pageaddress(3), counting(0x40));
    EXPECT_EQ(write.failed, c.failed);
    for (const std::string& sent : commands(recorder)) EXPECT_NE(sent.substr(0, 2), "55") << "nothing copied";
  }
}

}  // namespace
