// SPDX-License-Identifier: MIT
// The KT6208 model driven through the bus library, command by command.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "boundary/bytes.h"
#include "zebkit/buslink.h"
#include "sim/devicefields.h"
#include "sim/devices/clockmemory.h"
#include "sim/hexfield.h"
#include "sim/devices/registry.h"
#include "sim/testing/testbus.h"

namespace {

using namespace sim::clockmemory;
using Bytes = std::vector<std::uint8_t>;
using sim::testing::busof;

// Serves as the default for both saved_at and the calendar, so a device opened without other times
// has no elapsed seconds to catch up on. Tests shift one of the two to get an exact interval.
constexpr std::int64_t start = sim::testing::teststart;

std::string hex(const Bytes& bytes) { return sim::hextext(bytes.data(), bytes.size(), true); }

// Values wrap at 8 bits: counting(32, 0xF0) runs F0 to FF and then 00 to 0F.
Bytes counting(std::size_t size, std::uint8_t first) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
  return bytes;
}

// `at` is a plain byte offset that is not checked here, so four bytes must be left in the page
// from there on.
void put32(Bytes& page, int at, std::uint32_t value) { buslink::writecount(page.data() + at, value); }
std::uint32_t get32(const Bytes& page, int at) { return buslink::readcount(page.data() + at); }

// The ROM text gives the family code and the serial number but not the CRC byte. A `savedat`
// earlier than the calendar makes the clocks count the difference once the device is loaded.
nlohmann::json clockdevice(const Bytes& registers, std::int64_t savedat = start) {
  return {{"rom", "04 3C 1A 00 00 00 00"},
          {"registers", sim::hextext(registers.data(), registers.size())},
          {"saved_at", savedat}};
}

// A register page with the clock at `clock` seconds and the given control byte.
Bytes registerswith(std::uint8_t control, std::uint32_t clock = 0x12345678) {
  Bytes page(32, 0);
  page[regcontrol] = control;
  // The first byte of the clock field is the fraction of a second; the whole seconds start one
  // byte later. The timer and the two time alarms are addressed with the same + 1, the cycle
  // counter without it.
  put32(page, regclock + 1, clock);
  return page;
}

// One KT6208 on port 1, found and ready for commands.
class ClockMemoryTest : public ::testing::Test {
 protected:
  // Some tests call this again inside a loop to give each case a zeroed button, so it must stay
  // callable more than once per test.
  void SetUp() override { open(busof({clockdevice(Bytes(32, 0))})); }

  // Replaces the whole bus, so references from button() end here. The search must come last, as it
  // finds the device that selectdevice() then addresses. A failed ASSERT leaves just this helper:
  // gtest skips the test body if that happened under SetUp(), but a body that called open() itself
  // runs on.
  void open(const nlohmann::json& document, std::int64_t calendar = start) {
    bus = std::make_unique<sim::testing::TestBus>(document, calendar);
    ASSERT_TRUE(buslink::portselect(1));
    buslink::keyopen();
    ASSERT_TRUE(buslink::searchfirst());
  }

  // The cast to a reference throws std::bad_cast if the registry built some other device type,
  // which fails the test.
  sim::ClockMemory& button() { return dynamic_cast<sim::ClockMemory&>(bus->device(1, 0)); }

  // Selects the button, sends `sent` and then reads `count` bytes: every byte as xferbyte returned it.
  Bytes command(const Bytes& sent, int count = 0) {
    Bytes answer;
    // The select starts with a bus reset, so each call also ends whatever command came before it.
    // A write left open by writescratch() is closed that way. ADD_FAILURE is used because the
    // ASSERT macros cannot return from a function with a result.
    if (!buslink::selectdevice()) {
      ADD_FAILURE() << "the button did not answer its select";
      return answer;
    }
    for (const std::uint8_t byte : sent) answer.push_back(buslink::xferbyte(byte));
    // Sending FFh is how a master reads: it releases the line in every slot, and the device pulls
    // it low for its 0 bits.
    for (int i = 0; i < count; ++i) answer.push_back(buslink::xferbyte(0xFF));
    return answer;
  }
  // Only the bytes read after `sent`.
  Bytes reads(const Bytes& sent, int count) {
    const Bytes answer = command(sent, count);
    // A failed select gives an empty answer; without this check the iterator below would run past
    // its end.
    if (answer.size() < sent.size()) return {};
    return Bytes(answer.begin() + static_cast<long>(sent.size()), answer.end());
  }
  Bytes writescratch(std::uint8_t ta1, std::uint8_t ta2, const Bytes& data) {
    Bytes sent{writescratchpad, ta1, ta2};
    sent.insert(sent.end(), data.begin(), data.end());
    return command(sent);
  }
  Bytes readscratch(int count) { return reads({readscratchpad}, count); }
  // The echo is dropped, so a refused copy looks like an accepted one here. Callers check the
  // memory or the AA flag afterwards.
  void copy(std::uint8_t ta1, std::uint8_t ta2, std::uint8_t es) { command({copyscratchpad, ta1, ta2, es}); }
  Bytes readmem(std::uint16_t address, int count) {
    return reads({readmemory, static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8)}, count);
  }
  // Writes the register page with one authorised copy, as Clockset does.
  void writeregisters(const Bytes& page) {
    // The page must be the full 32 bytes: starting at offset 0 it ends at offset 31, which is the
    // 1Fh sent with the copy. The new write also clears AA, so 1Fh matches even after an earlier
    // copy.
    writescratch(0x00, 0x02, page);
    copy(0x00, 0x02, 0x1F);
  }
  // The register page as the model holds it, without reading 200h over the bus.
  Bytes registers() {
    // Sends nothing on the bus, so it neither clears alarm flags nor interrupts a row of copies.
    // Several tests rely on both.
    const RegisterPage page = button().registers();
    return Bytes(page.begin(), page.end());
  }

  std::unique_ptr<sim::testing::TestBus> bus;
};

TEST_F(ClockMemoryTest, WriteScratchpadListensAndReadScratchpadSendsAuthorisationThenData) {
  // The button only listens to a write: every byte comes back as sent.
  EXPECT_EQ(hex(writescratch(0x25, 0x00, {0x41, 0x42, 0x43})), "0F 25 00 41 42 43");
  // TA1 TA2 E/S (ending offset 5 + 2, no flags), offsets 5 to 7, then only 1s past the ending offset.
  EXPECT_EQ(hex(command({readscratchpad}, 8)), "AA 25 00 07 41 42 43 FF FF");
  EXPECT_EQ(button().memoryat(0x25), 0x00) << "a write reaches the scratchpad only";
}

TEST_F(ClockMemoryTest, ScratchpadEndsAtOffset31) {
  writescratch(0x00, 0x01, counting(40, 0x10));
  // 36 bytes are 3 of authorisation, 32 of data and 1 past the end, which is why index 35 must
  // read as FFh.
  const Bytes answer = readscratch(36);
  EXPECT_EQ(hex(Bytes(answer.begin(), answer.begin() + 3)), "00 01 1F");
  EXPECT_EQ(Bytes(answer.begin() + 3, answer.begin() + 35), counting(32, 0x10)) << "bytes 33 on are ignored";
  EXPECT_EQ(answer[35], 0xFF);
}

TEST_F(ClockMemoryTest, AuthorisedCopyPutsTheBytesIntoPlaceAndSetsAA) {
  writescratch(0x25, 0x00, {0x41, 0x42, 0x43});
  EXPECT_EQ(hex(command({copyscratchpad, 0x25, 0x00, 0x07})), "55 25 00 07");
  // 87h is the ending offset 07h with the AA bit, 80h, added by the copy.
  EXPECT_EQ(hex(readscratch(3)), "25 00 87");
  // Starts two bytes early and ends two bytes late to show that the neighbours of 25h to 27h were
  // left alone.
  EXPECT_EQ(hex(readmem(0x23, 7)), "00 00 41 42 43 00 00");
}

TEST_F(ClockMemoryTest, CopyWithWrongAuthorisationCopiesNothing) {
  struct Case {
    const char* what;
    std::uint8_t ta1, ta2, es;
  };
  // The right authorisation is 25 00 07. Each case gets one of the three bytes wrong: 87h is 07h
  // plus AA, 27h is 07h plus PF.
  const Case cases[] = {
      {"TA1", 0x24, 0x00, 0x07},
      {"TA2", 0x25, 0x01, 0x07},
      {"ending offset", 0x25, 0x00, 0x06},
      {"AA before any copy", 0x25, 0x00, 0x87},
      {"PF", 0x25, 0x00, 0x27},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    writescratch(0x25, 0x00, {0x41, 0x42, 0x43});
    copy(c.ta1, c.ta2, c.es);
    EXPECT_EQ(hex(readmem(0x25, 3)), "00 00 00");
    EXPECT_EQ(hex(readscratch(3)), "25 00 07") << "AA stays clear";
  }
}

TEST_F(ClockMemoryTest, AfterACopyOnlyTheAuthorisationWithAAIsAccepted) {
  // The copy rewrites the clock with the scratchpad's value, which shows whether it happened.
  writeregisters(registerswith(controlosc, 1000));
  bus->calendar += 10;
  // The scratchpad still holds the page with 1000 seconds. Had this copy been accepted, the clock
  // would be back at 1000 instead of 1010.
  copy(0x00, 0x02, 0x1F);
  EXPECT_EQ(get32(registers(), regclock + 1), 1010u) << "E/S without AA no longer matches";
  copy(0x00, 0x02, 0x9F);
  EXPECT_EQ(get32(registers(), regclock + 1), 1000u);
}

TEST_F(ClockMemoryTest, WriteCutShortSetsPFAndNothingCanBeCopied) {
  // A complete write first, which leaves 00 00 01 as a valid authorisation. The broken write that
  // follows must make it useless.
  writescratch(0x00, 0x00, {0x41, 0x42});
  // A third byte broken off after three slots by the next reset.
  ASSERT_TRUE(buslink::selectdevice());
  for (const std::uint8_t byte : {writescratchpad, std::uint8_t{0x00}, std::uint8_t{0x00}, std::uint8_t{0x61},
                                  std::uint8_t{0x62}})
    buslink::xferbyte(byte);
  // The broken byte stays open until the select inside readscratch() resets the bus. E/S then
  // reads 21h: PF (20h) plus ending offset 1, the last whole byte.
  for (int i = 0; i < 3; ++i) buslink::xferbit(1);
  EXPECT_EQ(hex(readscratch(5)), "00 00 21 61 62");
  // Tried with PF and without it, so neither the value read back nor the bare ending offset gets
  // the data copied.
  copy(0x00, 0x00, 0x21);
  copy(0x00, 0x00, 0x01);
  EXPECT_EQ(hex(readmem(0x00, 2)), "00 00");
}

TEST_F(ClockMemoryTest, WriteWithNoWholeDataByteLeavesNothingToCopy) {
  writescratch(0x03, 0x00, {});
  // With no data byte the ending offset stays at the start offset, 3, and PF makes it 23h.
  EXPECT_EQ(hex(readscratch(3)), "03 00 23");
  copy(0x03, 0x00, 0x23);
  copy(0x03, 0x00, 0x03);
  EXPECT_EQ(button().memoryat(0x03), 0x00);
}

TEST_F(ClockMemoryTest, ReadMemoryRunsFromPage15IntoTheRegisterPageAndOnTo21F) {
  nlohmann::json device = clockdevice(counting(32, 0xA0));
  device["pages"] = nlohmann::json::array();
  for (int page = 0; page < 16; ++page) {
    // Page 15 starts at F0h, so its contents differ from the register page that begins at A0h.
    const Bytes bytes = counting(32, static_cast<std::uint8_t>(page * 16));
    device["pages"].push_back(sim::hextext(bytes.data(), bytes.size()));
  }
  open(busof({device}));
  // 1E0h is the start of page 15. The 66 bytes are its 32, the 32 registers from 200h to 21Fh, and
  // two past the end.
  const Bytes answer = readmem(0x1E0, 66);
  EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 32), counting(32, 0xF0));
  EXPECT_EQ(Bytes(answer.begin() + 32, answer.begin() + 64), counting(32, 0xA0)) << "OSC off: registers as saved";
  EXPECT_EQ(hex(Bytes(answer.begin() + 64, answer.end())), "FF FF");
  EXPECT_EQ(hex(readmem(0x220, 2)), "FF FF");
  EXPECT_EQ(hex(command({readmemory, 0x00, 0x02})), "F0 00 02") << "the address bytes are only listened to";
}

TEST_F(ClockMemoryTest, UnknownCommandLeavesTheButtonSilentUntilTheNextReset) {
  // Sent after the select, 33h is taken as a memory command, and this button has none by that
  // number.
  EXPECT_EQ(hex(command({0x33, 0xFF, 0xFF})), "33 FF FF");
  writescratch(0x00, 0x00, {0x41});
  EXPECT_EQ(hex(readscratch(4)), "00 00 00 41");
}

// Clock and elapsed timer by control byte: which of them run over 100 s.
TEST_F(ClockMemoryTest, ClockAndTimerRunByCalendarTimeAsTheControlByteSays) {
  struct Case {
    std::uint8_t control;
    bool clockruns, timerruns;
  };
  const Case cases[] = {
      {0x00, false, false},
      {controlosc, true, true},  // AUTO mode
      {controlosc | controlman, true, true},
      {controlosc | controlman | controlstp, true, false},
      {controlosc | controlstp, true, true},  // STP counts in manual mode only
      {controlman | controlstp, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.control));
    Bytes page = registerswith(c.control, 5000);
    page[regclock] = 0x80;  // a half second that carries along
    put32(page, regtimer + 1, 7);
    // Saved 100 seconds before the calendar's time, so the load itself must add them: 5000 becomes
    // 5100 and 7 becomes 107 where the counter runs.
    open(busof({clockdevice(page, start - 100)}));
    // From 202h: the clock's fraction at index 0, its seconds at 1 to 4, the timer's fraction at 5
    // and its seconds at 6 to 9.
    const Bytes now = readmem(0x202, 10);
    EXPECT_EQ(now[0], 0x80);
    EXPECT_EQ(get32(now, 1), c.clockruns ? 5100u : 5000u);
    EXPECT_EQ(get32(now, 6), c.timerruns ? 107u : 7u);
    // Moves time on while the device is loaded, since the check above covers just the time before
    // the load.
    bus->calendar += 20;
    EXPECT_EQ(get32(readmem(0x203, 4), 0), c.clockruns ? 5120u : 5000u);
  }
}

TEST_F(ClockMemoryTest, ClockKeepsRunningAcrossASaveAndALoad) {
  open(busof({clockdevice(registerswith(controlosc, 5000), start)}));
  bus->calendar = start + 60;
  // Holds zeroed registers on purpose: the clock can be right after the reload only if saving
  // replaced them.
  nlohmann::json document = busof({clockdevice(Bytes(32, 0))});
  sim::savemachine(bus->machine, document);
  const auto& saved = document["ports"][0]["devices"][0];
  EXPECT_EQ(saved["saved_at"], start + 60);
  EXPECT_EQ(saved["pages"].size(), 16u);

  // The next run, an hour later.
  open(document, start + 60 + 3600);
  // Each second counts once. Had saved_at stayed at `start` next to registers already at 5060, the
  // 60 seconds would be added twice.
  EXPECT_EQ(get32(readmem(0x203, 4), 0), 5000u + 60 + 3600);
}

TEST_F(ClockMemoryTest, HostClockSetBackDoesNotTurnTheButtonsClockBack) {
  open(busof({clockdevice(registerswith(controlosc, 5000), start)}));
  bus->calendar = start - 50;
  EXPECT_EQ(get32(readmem(0x203, 4), 0), 5000u);
  // Ten seconds on from the set-back time already count, although the calendar is still 40 seconds
  // short of `start`.
  bus->calendar = start - 40;
  EXPECT_EQ(get32(readmem(0x203, 4), 0), 5010u);
}

// Each alarm: how its counter reaches it, the flag it sets, and reading 200h clearing it.
TEST_F(ClockMemoryTest, AlarmFlagsSetWhenTheirCounterReachesTheAlarmAndClearWhen200hIsRead) {
  struct Case {
    const char* what;
    std::uint8_t flag;
  };
  for (const Case& c : {Case{"clock", statusrtf}, Case{"timer", statusetf}, Case{"cycles", statusccf}}) {
    SCOPED_TRACE(c.what);
    // Only the alarm under test lies ahead; the others were passed long ago.
    Bytes page = registerswith(controlosc, 1000);
    put32(page, regtimer + 1, 2000);
    // An alarm of 10 lies behind a counter at 1000 or 2000, so it cannot be reached during the
    // test and set a second flag.
    put32(page, regclockalarm + 1, c.flag == statusrtf ? 1050 : 10);
    put32(page, regtimeralarm + 1, c.flag == statusetf ? 2050 : 10);
    put32(page, regcycles, 3);
    put32(page, regcyclesalarm, 9);
    open(busof({clockdevice(page)}));

    bus->calendar += 49;
    EXPECT_EQ(registers()[regstatus], 0) << "one second short";
    // Cycles do not follow the calendar, so this counter is brought to its alarm by writing 9 over
    // 3.
    if (c.flag == statusccf) {
      put32(page, regcycles, 9);
      writeregisters(page);
    } else {
      bus->calendar += 1;
    }
    EXPECT_EQ(registers()[regstatus], c.flag);
    // The order matters: this read must come before those of 200h, because the first of them
    // clears the flag.
    EXPECT_EQ(readmem(0x201, 1)[0], page[regcontrol]) << "reading from 201h on leaves the flag";
    EXPECT_EQ(readmem(0x200, 1)[0], c.flag) << "200h shows the flag once";
    EXPECT_EQ(readmem(0x200, 1)[0], 0);
  }
}

TEST_F(ClockMemoryTest, AlarmAtTheCountersOwnValueIsNotReachedAgain) {
  // Clock and cycle count both start equal to their alarms. The clock then runs on to 1100, and
  // the page written back sets it to 1000, its alarm value, once more.
  Bytes page = registerswith(controlosc, 1000);
  put32(page, regclockalarm + 1, 1000);
  put32(page, regcycles, 4);
  put32(page, regcyclesalarm, 4);
  open(busof({clockdevice(page)}));
  bus->calendar += 100;
  writeregisters(page);  // rewrites an equal cycle count: not a new alarm
  EXPECT_EQ(registers()[regstatus] & statusflags, 0);
}

TEST_F(ClockMemoryTest, FlagBitsCannotBeWrittenTheOthersOfTheStatusByteCan) {
  Bytes page(32, 0);
  page[regstatus] = 0xFF;
  writeregisters(page);
  // FFh loses its low three bits, the alarm flags, and leaves F8h.
  EXPECT_EQ(readmem(0x200, 1)[0], 0xF8);
}

TEST_F(ClockMemoryTest, WriteProtectBitsTakeTheThirdAuthorisedCopyInARow) {
  Bytes page = registerswith(controlosc | controlwpr);
  writescratch(0x00, 0x02, page);
  copy(0x00, 0x02, 0x1F);
  EXPECT_EQ(registers()[regcontrol], controlosc) << "one copy";
  copy(0x00, 0x02, 0x9F);
  EXPECT_EQ(registers()[regcontrol], controlosc) << "two copies";
  readmem(0x000, 1);  // any other command breaks the row
  // This is the first copy of a new row; the two below complete it. The scratchpad still holds the
  // page, so no new write is needed.
  copy(0x00, 0x02, 0x9F);
  EXPECT_EQ(registers()[regcontrol], controlosc) << "broken row";
  copy(0x00, 0x02, 0x9F);
  copy(0x00, 0x02, 0x9F);
  EXPECT_EQ(registers()[regcontrol], controlosc | controlwpr) << "three copies in a row";
}

// Three copies in a row set a protect bit; later writes try to change everything.
TEST_F(ClockMemoryTest, WriteProtectionIsPermanentAndGuardsItsCounterAndAlarm) {
  struct Case {
    std::uint8_t bit;
    int guarded[2];  // counter and alarm offsets that keep their value
    int free[2];     // offsets of the other two counters' fields, still writable
    std::uint8_t frozen;
  };
  // `frozen` masks the control bits that the protect bit locks. controlwpc also locks the top bit,
  // hence 9Fh instead of 1Fh.
  const Case cases[] = {
      {controlwpr, {regclock + 1, regclockalarm + 1}, {regtimer + 1, regcycles}, 0x1F},
      {controlwpe, {regtimer + 1, regtimeralarm + 1}, {regclock + 1, regcyclesalarm}, 0x1F},
      {controlwpc, {regcycles, regcyclesalarm}, {regclockalarm + 1, regtimeralarm + 1}, 0x9F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.bit));
    SetUp();
    Bytes page(32, 0);
    page[regcontrol] = c.bit;
    writescratch(0x00, 0x02, page);
    // The first copy after a write needs E/S without AA, the next two need it with AA. A list of
    // equal values would break the row.
    for (const std::uint8_t es : {0x1F, 0x9F, 0x9F}) copy(0x00, 0x02, es);
    ASSERT_EQ(registers()[regcontrol], c.bit);

    Bytes change(32, 0x5A);
    change[regstatus] = 0;
    change[regcontrol] = 0xE0;  // clears every low bit, sets the top three
    // Full rows of three, as a single copy would leave protect bits unchanged even without
    // protection.
    for (int i = 0; i < 3; ++i) {
      writescratch(0x00, 0x02, change);
      for (const std::uint8_t es : {0x1F, 0x9F, 0x9F}) copy(0x00, 0x02, es);
    }
    const Bytes now = registers();
    EXPECT_EQ(now[regcontrol] & c.frozen, c.bit) << "frozen bits keep their value";
    // Of E0h, the first two cases must take all three top bits; under controlwpc just 60h gets
    // through.
    EXPECT_EQ(now[regcontrol] & ~c.frozen & 0xFF, change[regcontrol] & ~c.frozen & 0xFF);
    for (const int at : c.guarded) EXPECT_EQ(get32(now, at), 0u) << "offset " << at;
    // The calendar stands still in this test, so the counters can be compared with exact values.
    for (const int at : c.free) EXPECT_EQ(get32(now, at), 0x5A5A5A5Au) << "offset " << at;
    EXPECT_EQ(button().memoryat(0x21E), 0x5A);
  }
}

TEST_F(ClockMemoryTest, AfterAnAlarmUnderProtectionWithoutROOnlyOnesAreRead) {
  for (const bool ro : {false, true}) {
    SCOPED_TRACE(ro ? "RO set" : "RO clear");
    Bytes page = registerswith(controlosc | controlwpr | (ro ? controlro : 0), 1000);
    put32(page, regclockalarm + 1, 1010);
    nlohmann::json device = clockdevice(page);
    device["pages"] = {"41424344"};
    open(busof({device}));
    EXPECT_EQ(hex(readmem(0x000, 2)), "41 42") << "before the alarm";
    // Takes the clock from 1000 to its alarm at 1010, which is the moment the protection takes
    // effect.
    bus->calendar += 10;
    writescratch(0x00, 0x00, {0x61});
    if (ro) {
      EXPECT_EQ(hex(readmem(0x000, 2)), "41 42");
      EXPECT_EQ(hex(readscratch(4)), "00 00 00 61");
      EXPECT_EQ(readmem(0x200, 1)[0], statusrtf);
    } else {
      EXPECT_EQ(hex(readmem(0x000, 2)), "FF FF");
      EXPECT_EQ(hex(readscratch(4)), "FF FF FF FF");
      EXPECT_EQ(hex(readmem(0x200, 1)), "FF");
      // Looked up in the model, because over the bus the status byte now reads as FFh.
      EXPECT_EQ(registers()[regstatus], statusrtf) << "a read that gave 1s clears nothing";
    }
  }
}

TEST_F(ClockMemoryTest, BothFamiliesAreServedByTheModelAndCanGoToOverdrive) {
  for (const char* rom : {"04 01 00 00 00 00 00", "84 01 00 00 00 00 00"}) {
    SCOPED_TRACE(rom);
    const auto device = sim::loaddevice(sim::parserom(rom), nlohmann::json::object(), sim::DeviceContext{});
    EXPECT_NE(dynamic_cast<sim::ClockMemory*>(device.get()), nullptr);
    EXPECT_TRUE(device->overdrivecapable());
  }
}

TEST_F(ClockMemoryTest, BusFileFieldsRoundTripAndBadOnesAreNamed) {
  nlohmann::json device = clockdevice(counting(32, 1), start);
  device["pages"] = {"00112233", "", "FF"};
  open(busof({device}));
  nlohmann::json saved = nlohmann::json::object();
  sim::savedevice(button(), saved);
  EXPECT_EQ(saved["registers"], sim::hextext(counting(32, 1).data(), 32));
  EXPECT_EQ(saved["saved_at"], start);
  // All 16 pages are saved even though three were given, and short ones are filled up with zeros
  // to 32 bytes.
  ASSERT_EQ(saved["pages"].size(), 16u);
  EXPECT_EQ(saved["pages"][0], "0011223300000000000000000000000000000000000000000000000000000000");
  EXPECT_EQ(saved["pages"][2].get<std::string>().substr(0, 4), "FF00");

  struct Case {
    nlohmann::json fields;
    const char* message;
  };
  // Each message is searched for as a part of the error text, so a prefix naming the device would
  // not matter. 66 hex digits make the 33 bytes of the third case.
  const Case cases[] = {
      {{{"pages", "00"}}, "pages: expected a list"},
      {{{"pages", nlohmann::json::array({1})}}, "pages[0]: expected a hex string"},
      {{{"pages", nlohmann::json::array({std::string(66, '0')})}}, "pages[0]: 33 bytes, at most 32"},
      {{{"pages", nlohmann::json(std::vector<std::string>(17, ""))}}, "17 pages, at most 16"},
      {{{"registers", "0G"}}, "registers: 'G' is not a hex digit"},
      {{{"saved_at", "yesterday"}}, "saved_at: expected calendar seconds"},
  };
  for (const Case& c : cases) {
    try {
      sim::loaddevice(sim::parserom("04 01 00 00 00 00 00"), c.fields, sim::DeviceContext{});
      // Reached only if loading did not throw. An exception of another type passes the handler
      // below and fails the test through gtest.
      ADD_FAILURE() << "accepted " << c.fields.dump();
    } catch (const sim::BusFileError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

}  // namespace
