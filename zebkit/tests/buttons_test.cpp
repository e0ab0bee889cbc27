// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "sim/devices/device.h"
#include "testbus.h"

namespace {

using namespace std::chrono;
using zebkit::ErrorKind;
using zebkit::Rom;
using namespace zebkittest;

TEST(Handles, RefuseARomOfAnotherFamilyAndAPortWithoutAdapter) {
  TestBus demo(sim::demobus(zebkittest::calendarstart));
  {
    zebkit::Session session = demo.bus->session(1);
    // The temporary handle has no method called on it, so the constructor itself must refuse the
    // ROM.
    EXPECT_EQ(kindof([&] { zebkit::ClockButton(session, memoryrom); }), ErrorKind::wrongfamily);
    EXPECT_EQ(kindof([&] { zebkit::SubkeyButton(session, clockrom); }), ErrorKind::wrongfamily);
    EXPECT_EQ(kindof([&] { zebkit::MemoryButton(session, plainrom); }), ErrorKind::wrongfamily);
    const std::string message = messageof([&] { zebkit::MemoryButton(session, plainrom); });
    // The printed ROM starts with its family: the leading 01 is the 01h that the message names.
    EXPECT_NE(message.find("01 A0 B1 C2 D3 E4 F5 25 is a family 01h, not a 64-kbit memory"), std::string::npos)
        << message;
  }
  // Opening port 2 is not wrapped in a check, so it must succeed. The error is due only when a
  // handle is built, and clockrom has the right family, which leaves the adapter as the only
  // reason.
  zebkit::Session bare = demo.bus->session(2);
  EXPECT_EQ(kindof([&] { zebkit::ClockButton(bare, clockrom); }), ErrorKind::noadapter);
}

TEST(ClockButton, WritesAPageVerifiedAndItStaysInTheBusFile) {
  TestBus demo(sim::demobus(zebkittest::calendarstart));
  {
    // Session and handle end with this block, before the bus is reopened, so the last read below
    // cannot be served from anything they held.
    zebkit::Session session = demo.bus->session(1);
    zebkit::ClockButton clock(session, clockrom);
    EXPECT_EQ(clock.readpage(0), pageof("Hello from zebkit"));
    clock.writepage(15, pageof("the last page"));
    EXPECT_EQ(clock.readpage(15), pageof("the last page"));
    // The two limits tested differ: writepage refuses 16, so 15 is the last page it takes, while
    // readpage is only checked to refuse 17.
    EXPECT_EQ(kindof([&] { clock.writepage(16, pageof("")); }), ErrorKind::badargument);
    EXPECT_EQ(kindof([&] { clock.readpage(17); }), ErrorKind::badargument);
  }
  demo.reopen();
  zebkit::Session session = demo.bus->session(1);
  EXPECT_EQ(zebkit::ClockButton(session, clockrom).readpage(15), pageof("the last page"));
}

TEST(ClockButton, RegistersClockAlarmsAndBits) {
  TestBus demo(sim::demobus(zebkittest::calendarstart));
  zebkit::Session session = demo.bus->session(1);
  zebkit::ClockButton clock(session, clockrom);
  zebkit::RegisterPage page = clock.registers();
  EXPECT_EQ(page.clock(), sys_seconds(seconds(zebkittest::calendarstart)));
  EXPECT_TRUE(page.bit(zebkit::Bit::osc));

  demo.calendar += 5;  // the clock runs by the calendar
  EXPECT_EQ(clock.registers().clock(), sys_seconds(seconds(zebkittest::calendarstart + 5)));

  const sys_seconds set(seconds(1000000000));
  clock.setclock(set);
  EXPECT_EQ(clock.registers().clock(), set);

  // The copy in page predates setclock, so it is fetched again. The setters below change this
  // local copy only, and nothing reaches the button until writeregisters.
  page = clock.registers();
  page.setclockalarm(set + seconds(60));
  page.setbit(zebkit::Bit::rte, true);
  page.setcycles(41);
  page.setcyclesalarm(42);
  page.settimer(seconds(7));
  page.setbit(zebkit::Bit::osc, false);  // so the clock and timer stand still
  clock.writeregisters(page);
  const zebkit::RegisterPage read = clock.registers();
  EXPECT_EQ(read.clockalarm(), set + seconds(60));
  EXPECT_TRUE(read.bit(zebkit::Bit::rte));
  EXPECT_FALSE(read.bit(zebkit::Bit::osc));
  EXPECT_EQ(read.cycles(), 41u);
  EXPECT_EQ(read.cyclesalarm(), 42u);
  EXPECT_EQ(read.timer(), seconds(7));
  demo.calendar += 100;
  EXPECT_EQ(clock.registers().clock(), set) << "the oscillator is off";
  // Setting the clock starts it again.
  clock.setclock(set);
  // The 100 seconds went by before setclock was called, so they must not be caught up: the clock
  // reads set + 3, not set + 103.
  demo.calendar += 3;
  EXPECT_EQ(clock.registers().clock(), set + seconds(3));
}

TEST(ClockButton, WriteProtectionOnlyWhenConfirmedAndThenItHolds) {
  TestBus demo(sim::demobus(zebkittest::calendarstart));
  zebkit::Session session = demo.bus->session(1);
  zebkit::ClockButton clock(session, clockrom);
  zebkit::RegisterPage page = clock.registers();
  page.setbit(zebkit::Bit::wpr, true);
  // The refused write runs twice, once for its text and once for its kind. The fresh read after
  // them shows that neither attempt set the bit.
  const std::string message = messageof([&] { clock.writeregisters(page); });
  EXPECT_NE(message.find("setting WPR"), std::string::npos) << message;
  EXPECT_EQ(kindof([&] { clock.writeregisters(page); }), ErrorKind::badargument);
  EXPECT_FALSE(clock.registers().bit(zebkit::Bit::wpr)) << "nothing was written";

  clock.writeregisters(page, zebkit::confirmpermanent);
  EXPECT_TRUE(clock.registers().bit(zebkit::Bit::wpr));
  // Protected: the button keeps its clock, and the read-back says so.
  const std::string refused = messageof([&] { clock.setclock(sys_seconds(seconds(5))); });
  // The failure is found by comparing what was read back with what was sent, so the message names
  // the register that differs.
  EXPECT_NE(refused.find("real-time clock read back"), std::string::npos) << refused;
  EXPECT_EQ(kindof([&] { clock.setclock(sys_seconds(seconds(5))); }), ErrorKind::readbackdiffers);
  // An already set bit needs no confirmation to be written back as it is.
  page = clock.registers();
  // Only the change of WPR from clear to set needs confirming; here page already has it set. The
  // cycle counter still accepts a new value, although the clock no longer does.
  page.setcycles(3);
  clock.writeregisters(page);
  EXPECT_EQ(clock.registers().cycles(), 3u);
}

TEST(ClockButton, AButtonThatLeavesMidWriteIsAFailureNeverASuccess) {
  // Measure the page write's slots once, then make the button leave at points across it.
  std::int64_t span = 0;
  {
    TestBus demo(sim::demobus(zebkittest::calendarstart));
    zebkit::Session session = demo.bus->session(1);
    zebkit::ClockButton clock(session, clockrom);
    const std::int64_t before = demo.slots(1);
    clock.writepage(3, pageof("measured"));
    // The handle is built before counting starts, so span covers the write alone. The loop arms
    // the departure at the same point, which keeps its slot numbers comparable.
    span = demo.slots(1) - before;
  }
  // The loop needs this bound: with a span below 23 the step span / 23 would be 0 and the loop
  // would never advance.
  ASSERT_GT(span, 1000);
  // With a span of 1001 the step is 43 and the limit 961, so the button leaves at 0, 43 and so on
  // up to 946, in 23 rounds. Departures in the last 40 slots are not tried.
  for (std::int64_t at = 0; at < span - 40; at += span / 23) {
    // A button that has left would spoil the next round, so each round gets a bus of its own.
    TestBus demo(sim::demobus(zebkittest::calendarstart));
    zebkit::Session session = demo.bus->session(1);
    zebkit::ClockButton clock(session, clockrom);
    demo.leave(1, clockindex, at);
    const ErrorKind kind = kindof([&] { clock.writepage(3, pageof("never half done")); });
    // Which of the three errors comes depends on how far the write got, so any of them passes.
    EXPECT_TRUE(kind == ErrorKind::notfound || kind == ErrorKind::stoppedanswering ||
                kind == ErrorKind::readbackdiffers)
        << "left at slot " << at << " of " << span;
  }
  // Gone before the operation starts: not found, naming the button and the port.
  TestBus demo(sim::demobus(zebkittest::calendarstart));
  zebkit::Session session = demo.bus->session(1);
  zebkit::ClockButton clock(session, clockrom);
  demo.leave(1, clockindex, 0);
  const std::string message = messageof([&] { clock.readpage(0); });
  // The whole text is compared, not a part of it, so a change to the wording, the ROM's format or
  // the port's address breaks this test.
  EXPECT_EQ(message, "page 0 read on button 04 3C 1A 00 00 00 00 A5, port 1 (378h): the button does not answer");
}

TEST(SubkeyButton, WritesAndReadsASubkeyUnderItsPassword) {
  TestBus demo(sim::demobus(zebkittest::calendarstart));
  zebkit::Session session = demo.bus->session(1);
  zebkit::SubkeyButton vault(session, subkeyrom);
  const std::array<std::uint8_t, 8> id = {'d', 'o', 'o', 'r', ' ', 'k', 'e', 'y'};
  // Six letters and two zero bytes fill the eight that a password takes; the ID above uses all
  // eight.
  const std::array<std::uint8_t, 8> password = {'s', 'e', 's', 'a', 'm', 'e', 0, 0};
  std::array<std::uint8_t, 48> data{};
  // The largest value is 47 * 5 = 235, so nothing wraps and all 48 bytes differ; a shifted or
  // swapped byte would show.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 5);
  vault.writesubkey(1, id, password, data);

  const zebkit::Subkey read = vault.readsubkey(1, password);
  EXPECT_EQ(read.id, id);
  EXPECT_EQ(read.data, data);
  // A wrong password is not detected: the ID comes back, the data do not.
  const std::array<std::uint8_t, 8> wrong = {'o', 'p', 'e', 'n', 0, 0, 0, 0};
  const zebkit::Subkey guessed = vault.readsubkey(1, wrong);
  EXPECT_EQ(guessed.id, id);
  EXPECT_NE(guessed.data, data);
  EXPECT_EQ(kindof([&] { vault.readsubkey(3, password); }), ErrorKind::badargument);
  // 64 bytes is as much as an ID, a password and the data together: 8 + 8 + 48.
  EXPECT_EQ(vault.readscratchpad().size(), 64u);
}

TEST(SubkeyButton, AButtonThatLeavesMidWriteIsAFailure) {
  const std::array<std::uint8_t, 8> id{}, password{};
  const std::array<std::uint8_t, 48> data{};
  for (const std::int64_t at : {250, 700, 1500}) {
    TestBus demo(sim::demobus(zebkittest::calendarstart));
    zebkit::Session session = demo.bus->session(1);
    zebkit::SubkeyButton vault(session, subkeyrom);
    vault.readscratchpad();  // found: the write starts with its select
    demo.leave(1, subkeyindex, at);
    const ErrorKind kind = kindof([&] { vault.writesubkey(0, id, password, data); });
    // Unlike the clock button's test, notfound is not accepted here, because the scratchpad read
    // has already found the button.
    EXPECT_TRUE(kind == ErrorKind::stoppedanswering || kind == ErrorKind::readbackdiffers) << at;
  }
}

TEST(MemoryButton, PagesAtOverdriveSpeedWhereTheBusAllowsIt) {
  TestBus demo(sim::demobus(zebkittest::calendarstart));
  zebkit::Session session = demo.bus->session(1);
  zebkit::MemoryButton memory(session, memoryrom);
  // Page 255 is the last one: 256 pages of 32 bytes make 8192 bytes, or 64 kbit.
  memory.writepage(255, pageof("top of the memory"));
  EXPECT_TRUE(memory.overdrive());
  EXPECT_EQ(memory.readpage(255), pageof("top of the memory"));
  // Page 0 must still be empty, which shows that the write to the top page did not wrap round to
  // the bottom.
  EXPECT_EQ(memory.readpage(0), zebkit::Page{});
  EXPECT_EQ(kindof([&] { memory.readpage(256); }), ErrorKind::badargument);
  // This asks the simulated device, not the handle. The button stays at overdrive between
  // operations while the session is open, so the clock button's read below has to cope with that.
  EXPECT_EQ(demo.device(1, memoryindex).speed(), sim::Speed::overdrive);
  // The other buttons are still reached at normal speed afterwards.
  EXPECT_EQ(zebkit::ClockButton(session, clockrom).readpage(0), pageof("Hello from zebkit"));
}

// Not found at overdrive, the button is looked for at normal speed, where it answers the
// search but no memory command: that is told, not read as a page of FFh.
TEST(MemoryButton, AtNormalSpeedWhenTheButtonCannotGoToOverdrive) {
  nlohmann::json document = sim::demobus(zebkittest::calendarstart);
  // ports[0] is port 1. The demo's own memory button has to go first, since its replacement below
  // carries the same ROM and two devices would answer to it.
  document["ports"][0]["devices"].erase(memoryindex);
  TestBus demo(document);
  // A button of the family that stays at normal speed and answers only the ROM layer.
  struct NormalSpeedOnly final : sim::Device {
    explicit NormalSpeedOnly(const buslink::RomData& rom) : Device(rom, false) {}
  };
  // The replacement joins the running bus, which takes ownership of it, because its type exists
  // only inside this test.
  demo.machine->port(1)->bus.add(std::make_unique<NormalSpeedOnly>(memoryrom.bytes()));
  zebkit::Session session = demo.bus->session(1);
  // Building the handle succeeds, as the ROM is of the right family; the trouble shows only at the
  // first memory command.
  zebkit::MemoryButton memory(session, memoryrom);
  const std::string message = zebkittest::messageof([&] { memory.readpage(7); });
  EXPECT_NE(message.find("page 7 read on button"), std::string::npos) << message;
  EXPECT_NE(message.find("answers the search but not its memory commands"), std::string::npos) << message;
  // A write to the same button fails differently from a read: it gets as far as the comparison,
  // and that is what reports the loss.
  EXPECT_EQ(kindof([&] { memory.writepage(7, pageof("lost")); }), ErrorKind::readbackdiffers);
}

}  // namespace
