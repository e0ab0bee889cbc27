// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <numeric>

#include "sim/devices/device.h"
#include "testbus.h"

namespace {

using zebkit::ErrorKind;
using zebkit::Rom;
using namespace zebkittest;

std::vector<std::uint8_t> pattern(std::size_t length, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
  return bytes;
}

// Runs `body` on the demo bus's memory button or its clock button, as one PagedMemory.
template <typename Body>
void onbutton(TestBus& demo, bool clock, Body body) {
  zebkit::Session session = demo.bus->session(1);
  if (clock) {
    zebkit::ClockButton button(session, clockrom);
    body(static_cast<zebkit::PagedMemory&>(button));
  } else {
    zebkit::MemoryButton button(session, memoryrom);
    body(static_cast<zebkit::PagedMemory&>(button));
  }
}

TEST(Ranges, ReadAndWriteAtTheEdgesOfBothMemories) {
  struct Case {
    const char* name;
    std::size_t offset;
    std::size_t length;  // from the end of the memory when `fromend`
    bool fromend;
  };
  const Case cases[] = {
      {"the first byte", 0, 1, false},   {"the first page", 0, 32, false},
      {"across a page boundary", 30, 5, false}, {"across several pages", 17, 100, false},
      {"the last byte", 1, 1, true},     {"the last page", 32, 32, true},
      {"the whole memory", 0, 0, false},
  };
  for (const bool clock : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (clock ? " of the clock button" : " of the 64-kbit memory"));
      TestBus demo(sim::demobus(zebkittest::calendarstart));
      onbutton(demo, clock, [&](zebkit::PagedMemory& memory) {
        const std::size_t size = memory.size();
        EXPECT_EQ(size, clock ? 512u : 8192u);
        const std::size_t offset = c.fromend ? size - c.offset : c.offset;
        const std::size_t length = c.length == 0 ? size : c.length;
        // Around the range: what was there before stays.
        const std::vector<std::uint8_t> before = memory.read(0, size);
        const std::vector<std::uint8_t> data = pattern(length, 0x41);
        memory.write(offset, data);
        EXPECT_EQ(memory.read(offset, length), data);
        std::vector<std::uint8_t> expected = before;
        std::copy(data.begin(), data.end(), expected.begin() + static_cast<std::ptrdiff_t>(offset));
        EXPECT_EQ(memory.read(0, size), expected);
        EXPECT_EQ(memory.overdrive(), true);
      });
      // It is in the bus file.
      demo.reopen();
      onbutton(demo, clock, [&](zebkit::PagedMemory& memory) {
        const std::size_t offset = c.fromend ? memory.size() - c.offset : c.offset;
        const std::size_t length = c.length == 0 ? memory.size() : c.length;
        EXPECT_EQ(memory.read(offset, length), pattern(length, 0x41));
      });
    }
  }
}

TEST(Ranges, PastTheEndIsRefusedBeforeAnySlotAndAnEmptyRangeCostsNone) {
  for (const bool clock : {false, true}) {
    SCOPED_TRACE(clock ? "clock button" : "64-kbit memory");
    TestBus demo(sim::demobus(zebkittest::calendarstart));
    onbutton(demo, clock, [&](zebkit::PagedMemory& memory) {
      const std::size_t size = memory.size();
      const std::int64_t before = demo.slots(1);
      // One past the end, a write that starts inside and runs past it, an offset past the end.
      EXPECT_EQ(kindof([&] { memory.read(size, 1); }), ErrorKind::badargument);
      EXPECT_EQ(kindof([&] { memory.write(size - 64, pattern(65, 1)); }), ErrorKind::badargument);
      EXPECT_EQ(kindof([&] { memory.read(size + 1, 0); }), ErrorKind::badargument);
      EXPECT_EQ(kindof([&] { memory.read(static_cast<std::size_t>(-1), 2); }), ErrorKind::badargument);
      const std::string message = messageof([&] { memory.write(size - 64, pattern(65, 1)); });
      EXPECT_NE(message.find("run past the end"), std::string::npos) << message;
      EXPECT_NE(message.find("nothing done"), std::string::npos) << message;
      // Empty ranges, at the end too.
      EXPECT_TRUE(memory.read(size, 0).empty());
      memory.write(0, {});
      memory.write(size, {});
      EXPECT_EQ(demo.slots(1), before) << "no slot for a refused or an empty range";
      EXPECT_EQ(memory.read(size - 64, 64), std::vector<std::uint8_t>(64, 0)) << "nothing of the long write landed";
    });
  }
}

TEST(Ranges, AReadIsOneCommandAndTheWholeMemoryCostsLittleMoreThanItsBytes) {
  TestBus demo(sim::demobus(zebkittest::calendarstart));
  zebkit::Session session = demo.bus->session(1);
  zebkit::MemoryButton memory(session, memoryrom);
  std::size_t reports = 0, last = 0;
  const std::int64_t before = demo.slots(1);
  memory.read(0, 8192, [&](std::size_t done, std::size_t total) {
    EXPECT_EQ(total, 8192u);
    EXPECT_GT(done, last);
    last = done;
    ++reports;
  });
  const std::int64_t slots = demo.slots(1) - before;
  // 8 slots a byte; a page at a time would add about a thousand slots of select and search per page.
  EXPECT_GE(slots, 8192 * 8);
  EXPECT_LT(slots, 8192 * 8 + 1500) << "more than one select and one read command";
  EXPECT_EQ(last, 8192u);
  EXPECT_EQ(reports, 32u);
}

TEST(Ranges, AButtonThatLeavesMidReadIsAFailureAndTheBufferStaysAsItWas) {
  for (const bool clock : {false, true}) {
    SCOPED_TRACE(clock ? "clock button" : "64-kbit memory");
    TestBus demo(sim::demobus(zebkittest::calendarstart));
    onbutton(demo, clock, [&](zebkit::PagedMemory& memory) {
      const std::vector<std::uint8_t> data = pattern(memory.size(), 3);
      memory.write(0, data);
      demo.leave(1, clock ? clockindex : memoryindex, 2000);  // well inside the read's data
      std::vector<std::uint8_t> into(memory.size(), 0x5A);
      const std::string message = messageof([&] { memory.read(0, into); });
      EXPECT_NE(message.find("stopped answering at the end of the read"), std::string::npos) << message;
      EXPECT_EQ(into, std::vector<std::uint8_t>(memory.size(), 0x5A));
    });
    // The button's memory is as it was.
    demo.reopen();
    onbutton(demo, clock, [&](zebkit::PagedMemory& memory) {
      EXPECT_EQ(memory.read(0, memory.size()), pattern(memory.size(), 3));
    });
  }
}

TEST(Ranges, AButtonThatLeavesMidWriteKeepsTheVerifiedPagesAndSaysHowFar) {
  // Measure a whole-memory write, then make the button leave at points across it.
  std::int64_t span = 0;
  {
    TestBus demo(sim::demobus(zebkittest::calendarstart));
    onbutton(demo, true, [&](zebkit::PagedMemory& memory) {
      const std::int64_t before = demo.slots(1);
      memory.write(0, pattern(512, 9));
      span = demo.slots(1) - before;
    });
  }
  ASSERT_GT(span, 16 * 700);
  for (std::int64_t at = 0; at < span; at += span / 23) {
    SCOPED_TRACE("left at slot " + std::to_string(at) + " of " + std::to_string(span));
    TestBus demo(sim::demobus(zebkittest::calendarstart));
    const std::vector<std::uint8_t> old = pattern(512, 200), data = pattern(512, 9);
    std::string message;
    onbutton(demo, true, [&](zebkit::PagedMemory& memory) {
      memory.write(0, old);
      demo.leave(1, clockindex, at);
      try {
        memory.write(0, data);
        ADD_FAILURE() << "no error";
      } catch (const zebkit::Error& error) {
        message = error.what();
        EXPECT_TRUE(error.kind() == ErrorKind::notfound || error.kind() == ErrorKind::stoppedanswering) << message;
      }
    });
    // "...; bytes 0000h-005Fh were written and verified before it", or nothing.
    std::size_t written = 0;
    if (const std::size_t tail = message.rfind("; bytes 0000h-"); tail != std::string::npos)
      written = std::stoul(message.substr(tail + 14, 4), nullptr, 16) + 1;
    else
      EXPECT_NE(message.find("nothing of the range was written"), std::string::npos) << message;
    EXPECT_EQ(written % 32, 0u) << message;
    // Back on the bus (a reopened bus file has no faults): what the button holds.
    demo.reopen();
    onbutton(demo, true, [&](zebkit::PagedMemory& memory) {
      const std::vector<std::uint8_t> now = memory.read(0, 512);
      for (std::size_t i = 0; i < 512; ++i) {
        const std::size_t page = i / 32;
        if (i < written) ASSERT_EQ(now[i], data[i]) << "verified byte " << i;
        else if (page > written / 32) ASSERT_EQ(now[i], old[i]) << "byte " << i << " after the failed page";
        else ASSERT_TRUE(now[i] == old[i] || now[i] == data[i]) << "byte " << i << " of the failed page";
      }
    });
  }
}

TEST(Ranges, AButtonThatAnswersOnlyTheSearchIsNotReadAsFFh) {
  nlohmann::json document = sim::demobus(zebkittest::calendarstart);
  TestBus demo(document);
  // Memory that really holds FFh reads as it is.
  onbutton(demo, false, [&](zebkit::PagedMemory& memory) {
    memory.write(96, std::vector<std::uint8_t>(64, 0xFF));
    EXPECT_EQ(memory.read(96, 64), std::vector<std::uint8_t>(64, 0xFF));
  });
  demo.device(1, memoryindex).setmute(true);
  onbutton(demo, false, [&](zebkit::PagedMemory& memory) {
    const std::string message = messageof([&] { memory.read(96, 64); });
    EXPECT_NE(message.find("answers the search but not its memory commands"), std::string::npos) << message;
    EXPECT_EQ(kindof([&] { memory.read(0, 1); }), ErrorKind::stoppedanswering);
    EXPECT_EQ(kindof([&] { memory.write(0, pattern(3, 0)); }), ErrorKind::stoppedanswering);
  });
}

// The matched button alone may drive the bus until the next reset, so a read whose last
// bit came as 0 proves it stayed; one that ends in a 1 bit is proved by a select after it.
TEST(Ranges, OnlyAReadEndingInA1BitIsFollowedByASelect) {
  TestBus demo(sim::demobus(zebkittest::calendarstart));
  onbutton(demo, false, [&](zebkit::PagedMemory& memory) {
    std::vector<std::uint8_t> data = pattern(64, 5);
    data[31] = 0x7F;
    data[63] = 0x80;
    memory.write(0, data);
    (void)memory.read(0, 1);  // the session at overdrive, as for the reads below
    auto slotsof = [&](std::size_t offset) {
      const std::int64_t before = demo.slots(1);
      EXPECT_EQ(memory.read(offset, 32), std::vector<std::uint8_t>(data.begin() + offset, data.begin() + offset + 32));
      return demo.slots(1) - before;
    };
    const std::int64_t zeroending = slotsof(0), oneending = slotsof(32);
    // A reset, the match, the read command and 32 bytes.
    EXPECT_LE(zeroending, 8 + 64 + 24 + 32 * 8 + 2);
    // The select by the search after it: its command and 64 bits of three slots.
    EXPECT_GE(oneending - zeroending, 8 + 64 * 3);
  });
  // A memory page is read the same way, on both buttons.
  zebkit::Session session = demo.bus->session(1);
  zebkit::MemoryButton memory(session, memoryrom);
  zebkit::ClockButton clock(session, clockrom);
  memory.writepage(3, pageof("page three"));
  clock.writepage(3, pageof("page three"));
  for (const bool onclock : {false, true}) {
    SCOPED_TRACE(onclock ? "clock button" : "64-kbit memory");
    const std::int64_t before = demo.slots(1);
    EXPECT_EQ(onclock ? clock.readpage(3) : memory.readpage(3), pageof("page three"));
    // At most a normal-speed reset and the overdrive skip before: no select by the search.
    EXPECT_LE(demo.slots(1) - before, 2 + 8 + 8 + 64 + 24 + 32 * 8 + 2);
    EXPECT_TRUE(onclock ? clock.overdrive() : memory.overdrive());
  }
}

// A line held low reads 0 in every slot: a select by the search passes along any ROM and
// the memory reads as zeros. That is told, as is an empty-looking survey; memory that
// really holds zeros still reads as it is.
TEST(Ranges, ABusHeldLowIsNotReadAsZerosNorListedAsEmpty) {
  TestBus demo(sim::demobus(zebkittest::calendarstart));
  onbutton(demo, false, [&](zebkit::PagedMemory& memory) {
    EXPECT_EQ(memory.read(64, 32), std::vector<std::uint8_t>(32, 0));
    demo.machine->port(1)->bus.setheldlow(true);
    for (const std::size_t length : {std::size_t{32}, memory.size()}) {
      const std::string message = messageof([&] { (void)memory.read(0, length); });
      EXPECT_NE(message.find("every slot reads 0, as on a line held low"), std::string::npos) << message;
    }
  });
  zebkit::Session session = demo.bus->session(1);
  EXPECT_EQ(kindof([&] { (void)session.survey(); }), ErrorKind::stoppedanswering);
  EXPECT_EQ(kindof([&] { (void)zebkit::MemoryButton(session, memoryrom).readpage(2); }), ErrorKind::stoppedanswering);
  demo.machine->port(1)->bus.setheldlow(false);
  EXPECT_EQ(session.survey().size(), 4u);
}

// Family 00h on a line that is not held low (a button of that family, or noise) ends the
// survey as it ends the programs' one: no error, and no word of a line held low.
TEST(Ranges, AFamily00hButtonOnAHealthyLineIsNoLineHeldLow) {
  nlohmann::json document = sim::demobus(zebkittest::calendarstart);
  document["ports"][0]["devices"].push_back({{"rom", "00 5A 00 00 00 00 00"}});
  TestBus demo(document);
  zebkit::Session session = demo.bus->session(1);
  EXPECT_EQ(messageof([&] { (void)session.survey(); }), "no error");
}

TEST(Ranges, AButtonThatStaysAtNormalSpeedIsReadThere) {
  // Addressed at overdrive, it hears nothing and sends nothing: found again at normal speed.
  nlohmann::json document = sim::demobus(zebkittest::calendarstart);
  document["ports"][0]["devices"][memoryindex]["rom"] = "0C 02 00 00 00 00 00";
  TestBus demo(document);
  struct NormalSpeedOnly final : sim::Device {
    explicit NormalSpeedOnly(const buslink::RomData& rom) : Device(rom, false) {}
  };
  demo.machine->port(1)->bus.add(std::make_unique<NormalSpeedOnly>(memoryrom.bytes()));
  onbutton(demo, false, [&](zebkit::PagedMemory& memory) {
    // This one answers only the ROM layer, so its read is told as such, not as a missing button.
    const std::string message = messageof([&] { memory.read(0, 64); });
    EXPECT_NE(message.find("answers the search but not its memory commands"), std::string::npos) << message;
  });
}

}  // namespace
