// SPDX-License-Identifier: MIT
// A write reported done has taken, whatever happens on the wire: a button pulled out at
// every point of a write and put back soon after, or for good.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#include "testbus.h"

namespace {

using zebkit::Rom;
using namespace zebkittest;

template <std::size_t size>
std::array<std::uint8_t, size> bytesof(const std::string& text) {
  std::array<std::uint8_t, size> bytes{};
  std::copy(text.begin(), text.end(), bytes.begin());
  return bytes;
}

// One kind of write: what it writes over what, and how to read back what the button holds.
struct WriteKind {
  const char* name;
  std::size_t device;
  std::function<void(zebkit::Session&, bool)> write;  // the new content, or the old one
  std::function<int(zebkit::Session&)> holds;         // 1 the new content, 0 the old, -1 other
};

const WriteKind kinds[] = {
    {"KT6208 page", clockindex,
     [](zebkit::Session& session, bool fresh) {
       zebkit::ClockButton(session, Rom::parse("04 3C 1A 00 00 00 00"))
           .writepage(3, pageof(fresh ? "the new page, all of it" : "the old page stays whole"));
     },
     [](zebkit::Session& session) {
       const zebkit::Page page = zebkit::ClockButton(session, Rom::parse("04 3C 1A 00 00 00 00")).readpage(3);
       return page == pageof("the new page, all of it") ? 1 : page == pageof("the old page stays whole") ? 0 : -1;
     }},
    {"64-kbit page", memoryindex,
     [](zebkit::Session& session, bool fresh) {
       zebkit::MemoryButton(session, Rom::parse("0C 01 00 00 00 00 00"))
           .writepage(200, pageof(fresh ? "the new page, all of it" : "the old page stays whole"));
     },
     [](zebkit::Session& session) {
       const zebkit::Page page = zebkit::MemoryButton(session, Rom::parse("0C 01 00 00 00 00 00")).readpage(200);
       return page == pageof("the new page, all of it") ? 1 : page == pageof("the old page stays whole") ? 0 : -1;
     }},
    {"subkey", subkeyindex,
     [](zebkit::Session& session, bool fresh) {
       zebkit::SubkeyButton(session, Rom::parse("02 11 22 33 44 55 66"))
           .writesubkey(1, bytesof<8>(fresh ? "new id" : "old id"), bytesof<8>(fresh ? "newpass" : "oldpass"),
                        bytesof<48>(fresh ? "the new secure data, every byte of it" : "the old secure data"));
     },
     [](zebkit::Session& session) {
       zebkit::SubkeyButton vault(session, Rom::parse("02 11 22 33 44 55 66"));
       const zebkit::Subkey fresh = vault.readsubkey(1, bytesof<8>("newpass"));
       if (fresh.id == bytesof<8>("new id") && fresh.data == bytesof<48>("the new secure data, every byte of it")) return 1;
       const zebkit::Subkey old = vault.readsubkey(1, bytesof<8>("oldpass"));
       return old.id == bytesof<8>("old id") && old.data == bytesof<48>("the old secure data") ? 0 : -1;
     }},
};

// Some thousand writes, each saved: in memory where the machine has a folder there, so that
// the disk's syncs do not set the pace.
class WriteGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("TMPDIR")) saved_ = old;
    if (std::filesystem::is_directory("/dev/shm")) setenv("TMPDIR", "/dev/shm", 1);
  }
  void TearDown() override {
    std::filesystem::remove_all(std::filesystem::path(zebkittest::scratchfile("")).parent_path());
    if (saved_) setenv("TMPDIR", saved_->c_str(), 1);
    else unsetenv("TMPDIR");
  }

 private:
  std::optional<std::string> saved_;
};

TEST_F(WriteGuard, AWriteReportedDoneHasTakenWhereverTheButtonLeavesAndComesBack) {
  for (const WriteKind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    // The slots of one whole write, measured.
    std::int64_t span = 0;
    {
      TestBus demo(sim::demobus(zebkittest::calendarstart));
      zebkit::Session session = demo.bus->session(1);
      kind.write(session, false);
      const std::int64_t before = demo.slots(1);
      kind.write(session, true);
      span = demo.slots(1) - before;
    }
    ASSERT_GT(span, 500);
    int done = 0, refused = 0;
    for (std::int64_t at = 0; at <= span; at += 5) {  // 5: prime to the 8 slots of a byte
      // Back at once, or after a byte's time: then the steps after the fault go through,
      // and only the write's own checks can tell.
      for (const std::int64_t back : {1, 10}) {
        TestBus demo(sim::demobus(zebkittest::calendarstart));
        bool reported = true;
        {
          zebkit::Session session = demo.bus->session(1);
          kind.write(session, false);
          sim::Bus& bus = demo.machine->port(1)->bus;
          bus.setleaving(demo.device(1, kind.device), bus.slotcount() + at, back);
          try {
            kind.write(session, true);
          } catch (const zebkit::Error&) {
            reported = false;
          }
        }
        (reported ? done : refused)++;
        demo.reopen();  // what the bus file kept, the fault gone
        zebkit::Session again = demo.bus->session(1);
        const int holds = kind.holds(again);
        if (reported) {
          EXPECT_EQ(holds, 1) << "reported done, but the button does not hold it: left at slot " << at << " of " << span
                              << ", back after " << back;
        } else if (kind.device != subkeyindex) {
          EXPECT_NE(holds, -1) << "a refused page write destroyed the old page: left at slot " << at << ", back after "
                               << back;
        }
      }
    }
    EXPECT_GT(done, 0);
    EXPECT_GT(refused, 0);
  }
}

TEST_F(WriteGuard, The64KbitMemoryKeepsEveryByteOfAPageInTheBusFile) {
  TestBus demo(sim::demobus(zebkittest::calendarstart));
  // The first and last byte of a page, and a top page whose only byte set is its last.
  zebkit::Page edges{}, last{};
  edges.front() = 0xA1;
  edges.back() = 0x5E;
  last.back() = 0x7C;
  const std::pair<int, zebkit::Page> pages[] = {{0, edges}, {127, edges}, {255, last}};
  for (const auto& [page, bytes] : pages) {
    zebkit::Session session = demo.bus->session(1);
    zebkit::MemoryButton(session, Rom::parse("0C 01 00 00 00 00 00")).writepage(page, bytes);
  }
  demo.reopen();
  zebkit::Session session = demo.bus->session(1);
  zebkit::MemoryButton memory(session, Rom::parse("0C 01 00 00 00 00 00"));
  for (const auto& [page, bytes] : pages) EXPECT_EQ(memory.readpage(page), bytes) << page;
}

}  // namespace

namespace {

using zebkit::ErrorKind;

// Noise on one address byte of the scratchpad write, or on E/S as it comes back: the
// scratchpad then holds, or seems to hold, another place. A copy would land there.
TEST(NoisyWrite, AScratchpadHoldingAnotherAddressIsNeverCopied) {
  struct Noise {
    const char* name;
    std::uint8_t command;
    int at;
    std::uint8_t mask;
  };
  const Noise noises[] = {
      {"TA1 written", 0x0F, 1, 0x20},  // page 3 becomes page 2
      {"TA2 written", 0x0F, 2, 0x01},
      {"E/S read", 0xAA, 3, 0x20},  // a partial page
  };
  struct Write {
    const char* name;
    bool clock;
    std::function<void(zebkit::PagedMemory&)> write;
  };
  const zebkit::Page page = pageof("over page 3, nowhere else");
  const Write writes[] = {
      {"KT6208 page", true, [&](zebkit::PagedMemory& m) { dynamic_cast<zebkit::ClockButton&>(m).writepage(3, page); }},
      {"64-kbit page", false, [&](zebkit::PagedMemory& m) { dynamic_cast<zebkit::MemoryButton&>(m).writepage(3, page); }},
      {"KT6208 range", true, [&](zebkit::PagedMemory& m) { m.write(3 * 32 + 4, std::span(page).first(20)); }},
      {"64-kbit range", false, [&](zebkit::PagedMemory& m) { m.write(3 * 32 + 4, std::span(page).first(20)); }},
      {"KT6208 registers", true,
       [&](zebkit::PagedMemory& m) {
         auto& clock = dynamic_cast<zebkit::ClockButton&>(m);
         clock.writeregisters(clock.registers());
       }},
  };
  for (const Write& write : writes) {
    for (const Noise& noise : noises) {
      SCOPED_TRACE(std::string(write.name) + ", noise on " + noise.name);
      TestBus demo(sim::demobus(zebkittest::calendarstart));
      zebkit::Session session = demo.bus->session(1);
      std::optional<zebkit::ClockButton> clock;
      std::optional<zebkit::MemoryButton> memory;
      zebkit::PagedMemory& button = write.clock ? static_cast<zebkit::PagedMemory&>(clock.emplace(session, clockrom))
                                                : memory.emplace(session, memoryrom);
      const std::vector<std::uint8_t> before = button.read(0, button.size());
      const std::optional<zebkit::RegisterPage> registers =
          write.clock ? std::optional(clock->registers()) : std::nullopt;
      sim::testing::Glitch glitch(demo.machine->port(1)->bus, noise.command, noise.at, noise.mask);
      const std::string message = messageof([&] { write.write(button); });
      EXPECT_NE(message.find("nothing copied"), std::string::npos) << message;
      EXPECT_EQ(glitch.struck(), 1);
      for (const std::uint8_t command : glitch.commands()) EXPECT_NE(command, 0x55) << "a copy was sent";
      demo.machine->port(1)->bus.setlistener({});
      EXPECT_EQ(button.read(0, button.size()), before);
      if (registers) {
        EXPECT_EQ(clock->registers().bytes(), registers->bytes());
      }
    }
  }
}

}  // namespace
