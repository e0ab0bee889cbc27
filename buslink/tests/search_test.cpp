// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "zebkit/buslink.h"
#include "zebkit/buslink/link.h"
#include "zebkit/buslink/search.h"
#include "zebkit/buslink/selected.h"
#include "forwardport.h"
#include "sim/testing/testbus.h"

namespace {

using buslink::RomData;

nlohmann::json busof(const std::vector<std::string>& roms) {
  std::vector<nlohmann::json> devices;
  for (const auto& rom : roms) devices.push_back({{"rom", rom}});
  return sim::testing::busof(devices);
}

// Bus order compares position 1 (bit 0 of byte 0) first.
bool busorderless(const RomData& a, const RomData& b) {
  for (int i = 0; i < 64; ++i) {
    const int x = (a[i / 8] >> (i % 8)) & 1, y = (b[i / 8] >> (i % 8)) & 1;
    if (x != y) return x < y;
  }
  return false;
}

class Search : public ::testing::Test {
 protected:
  void open(const std::vector<std::string>& roms) {
    bus = std::make_unique<sim::testing::TestBus>(busof(roms));
    buslink::portselect(1);
    buslink::keyopen();
    link = std::make_unique<buslink::Link>(bus->machine);
  }
  sim::Bus& wire() { return bus->machine.port(1)->bus; }
  // Port 1 as an object of a link of its own, beside the plain functions' default link.
  buslink::Port& port1() { return *link->port(1); }
  std::unique_ptr<sim::testing::TestBus> bus;
  std::unique_ptr<buslink::Link> link;
};

TEST_F(Search, OneDeviceThenEndThenTheSameAgain) {
  open({"04 3C 1A 00 00 00 00"});
  ASSERT_EQ(buslink::searchfirst(), 1);
  EXPECT_EQ(buslink::romimage(), sim::parserom("04 3C 1A 00 00 00 00"));
  const auto slots = bus->machine.slotcycles();
  EXPECT_EQ(buslink::searchnext(), 0);
  EXPECT_EQ(bus->machine.slotcycles(), slots) << "end of bus without bus activity";
  EXPECT_EQ(buslink::searchnext(), 1);
  EXPECT_EQ(buslink::romimage(), sim::parserom("04 3C 1A 00 00 00 00"));
}

TEST_F(Search, TwoDevicesDifferingAtPosition5) {
  // Bit 4 of byte 0 is position 5: 02h has 0 there, 12h has 1.
  open({"12 00 00 00 00 00 01", "02 00 00 00 00 00 01"});
  ASSERT_EQ(buslink::searchfirst(), 1);
  EXPECT_EQ(buslink::romimage()[0], 0x02);
  ASSERT_EQ(buslink::searchnext(), 1);
  EXPECT_EQ(buslink::romimage()[0], 0x12);
  EXPECT_EQ(buslink::searchnext(), 0);

  buslink::Search search(port1());
  ASSERT_EQ(search.pass(), buslink::SearchPass::found);
  EXPECT_EQ(search.rom()[0], 0x02);
  EXPECT_EQ(search.lastdiscrepancy(), 5);
  ASSERT_EQ(search.pass(), buslink::SearchPass::foundlast);
  EXPECT_EQ(search.rom()[0], 0x12);
}

TEST_F(Search, ADirectedPassGoesItsOwnWayAndLeavesTheSearchAlone) {
  open({"12 00 00 00 00 00 01", "02 00 00 00 00 00 01", "01 00 00 00 00 00 01"});
  buslink::Search search(port1());
  ASSERT_TRUE(search.next());
  EXPECT_EQ(search.rom()[0], 0x02);
  // 01h branches off at position 1, 12h at position 5.
  EXPECT_EQ(search.discrepancies(), 0b10001u);
  const RomData cursor = search.rom();
  for (const auto& [along, found] : std::vector<std::pair<std::uint8_t, std::uint8_t>>{{0x01, 0x01}, {0x12, 0x12}}) {
    const buslink::Search directed = search.directed(RomData{along});
    EXPECT_EQ(directed.status(), buslink::Status::ok);
    EXPECT_EQ(directed.rom(), sim::parserom(std::string(found == 0x01 ? "01" : "12") + " 00 00 00 00 00 01"));
    EXPECT_EQ(search.rom(), cursor);
  }
  // Where no button has the bit asked for, the pass takes the one answered.
  EXPECT_EQ(search.directed(RomData{0x06}).rom()[0], 0x02);
  std::vector<std::uint8_t> rest;
  while (search.next()) rest.push_back(search.rom()[0]);
  EXPECT_EQ(rest, (std::vector<std::uint8_t>{0x12, 0x01}));
  EXPECT_FALSE(search.unsettled());
  EXPECT_EQ(search.status(), buslink::Status::ok);
}

TEST_F(Search, WithoutAValidPortNothingHappens) {
  open({"04 3C 1A 00 00 00 00"});
  for (const buslink::PortNumber port : {0, 4}) {
    buslink::portselect(port);
    const auto slots = bus->machine.slotcycles();
    EXPECT_EQ(buslink::searchnext(), 0);
    EXPECT_EQ(buslink::searchfirst(), 0);
    EXPECT_EQ(bus->machine.slotcycles(), slots);
  }
}

TEST_F(Search, XferByteBeforeAnySelectEchoesItsArgument) {
  open({"04 3C 1A 00 00 00 00"});
  const auto slots = bus->machine.slotcycles();
  EXPECT_EQ(buslink::xferbyte(0x5A), 0x5A);
  EXPECT_EQ(bus->machine.slotcycles(), slots);
}

TEST_F(Search, AfterAFindXferByteReachesTheDevice) {
  open({"04 3C 1A 00 00 00 00"});
  ASSERT_EQ(buslink::searchfirst(), 1);
  const auto slots = bus->machine.slotcycles();
  buslink::xferbyte(0xAA);
  EXPECT_EQ(bus->machine.slotcycles(), slots + 8);
}

TEST_F(Search, EmptyBusLeavesTheRomBuffer) {
  open({});
  buslink::Search search(port1());
  search.rom() = RomData{1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(search.pass(), buslink::SearchPass::none);
  EXPECT_EQ(search.status(), buslink::Status::nopresence);
  EXPECT_EQ(search.rom(), (RomData{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(Search, ABusHeldLowTracesZeroesAndFindsNothing) {
  open({"04 3C 1A 00 00 00 00"});
  wire().setheldlow(true);
  EXPECT_EQ(buslink::searchfirst(), 0);
  EXPECT_EQ(buslink::romimage(), RomData{});
  EXPECT_EQ(buslink::selectdevice(), 1) << "nothing ends a selection on a line that reads 0";
}

// No button drives the bus in a match, so its bytes come back as sent, unless something
// holds the line.
TEST_F(Search, AMatchOnABusHeldLowIsGarbled) {
  open({"0C 01 00 00 00 00 00"});
  const RomData rom = sim::parserom("0C 01 00 00 00 00 00");
  buslink::Status why = buslink::Status::fault;
  EXPECT_TRUE(buslink::Selected::match(port1(), rom, &why).has_value());
  EXPECT_EQ(why, buslink::Status::ok);
  wire().setheldlow(true);
  EXPECT_FALSE(buslink::Selected::match(port1(), rom, &why).has_value());
  EXPECT_EQ(why, buslink::Status::garbled);
}

TEST_F(Search, ADeviceLeavingMidPassEndsThePass) {
  open({"04 3C 1A 00 00 00 00"});
  int slots = 0;
  wire().setlistener([&](const sim::Bus::Slot& slot) {
    if (!slot.reset && ++slots == 8 + 3 * 20) bus->device(1, 0).setattached(false);
  });
  EXPECT_EQ(buslink::searchfirst(), 0);
  EXPECT_EQ(slots, 8 + 3 * 21) << "the failing position still gets its direction slot";
  // Positions 1 to 20 were traced; 21, the failing one, is written as 0.
  const RomData rom = buslink::romimage();
  EXPECT_EQ(rom[0], 0x04);
  EXPECT_EQ(rom[1], 0x3C);
  EXPECT_EQ(rom[2] & 0x1F, 0x1A & 0x0F);
}

TEST_F(Search, ABrokenPassKeepsTheDiscrepancyItTook) {
  // First differing at position 5: the pass takes the 0-branch there, then both leave.
  open({"12 00 00 00 00 00 01", "02 00 00 00 00 00 01"});
  int slots = 0;
  wire().setlistener([&](const sim::Bus::Slot& slot) {
    if (!slot.reset && ++slots == 8 + 3 * 20) {
      bus->device(1, 0).setattached(false);
      bus->device(1, 1).setattached(false);
    }
  });
  buslink::Search search(port1());
  EXPECT_EQ(search.pass(), buslink::SearchPass::none);
  EXPECT_EQ(search.status(), buslink::Status::notselected);
  EXPECT_EQ(search.lastdiscrepancy(), 5);
  EXPECT_EQ(search.rom()[0], 0x02);
}

// The programs' select checks only that some button answered each position, so a button
// differing in the last bit passes; a Selected checks that the ROM's own bit was answered.
TEST_F(Search, TheProgramsSelectNeedsOnlyTheFirst63PositionsASelectedAll) {
  RomData neighbour = sim::parserom("04 3C 1A 00 00 00 00");
  neighbour[7] ^= 0x80;
  open({"04 3C 1A 00 00 00 00", sim::romtext(neighbour)});
  bus->device(1, 1).setattached(false);
  ASSERT_EQ(buslink::searchfirst(), 1);
  const RomData found = buslink::romimage();
  bus->device(1, 0).setattached(false);
  bus->device(1, 1).setattached(true);

  EXPECT_EQ(buslink::selectdevice(), 1);
  auto slots = bus->machine.slotcycles();
  buslink::xferbyte(0xAA);
  EXPECT_EQ(bus->machine.slotcycles(), slots + 8) << "selected: the byte goes out";

  buslink::Status why = buslink::Status::ok;
  EXPECT_FALSE(buslink::Selected::replay(port1(), found, &why));
  EXPECT_EQ(why, buslink::Status::notselected);
  EXPECT_TRUE(buslink::Selected::replay(port1(), neighbour));
  EXPECT_FALSE(buslink::Selected::replay(port1(), sim::parserom("05 3C 1A 00 00 00 00")));

  bus->device(1, 1).setattached(false);
  EXPECT_EQ(buslink::selectdevice(), 0);
  slots = bus->machine.slotcycles();
  EXPECT_EQ(buslink::xferbyte(0xAA), 0xAA);
  EXPECT_EQ(bus->machine.slotcycles(), slots) << "a failed select ends the selection";
}

TEST_F(Search, SelectionAndPassCost202Slots) {
  open({"04 3C 1A 00 00 00 00", "01 A0 B1 C2 D3 E4 F5"});
  auto slots = bus->machine.slotcycles();
  buslink::searchfirst();
  EXPECT_EQ(bus->machine.slotcycles() - slots, 202u);
  slots = bus->machine.slotcycles();
  buslink::selectdevice();
  EXPECT_EQ(bus->machine.slotcycles() - slots, 202u);
}

TEST_F(Search, SaysWhenTheButtonsChangedBehindIt) {
  // 10h comes first in bus order: put back after the first pass, the search has passed it.
  open({"04 3C 1A 00 00 00 00", "0C 01 00 00 00 00 00", "02 11 22 33 44 55 66", "10 77 00 00 00 00 01"});
  sim::Device& late = bus->device(1, 3);
  for (const bool arriving : {false, true}) {
    SCOPED_TRACE(arriving ? "one arrives" : "steady");
    late.setattached(!arriving);
    buslink::Search search(port1());
    std::set<RomData> found;
    while (search.next()) {
      found.insert(search.rom());
      late.setattached(true);
    }
    EXPECT_EQ(search.status(), buslink::Status::ok);
    EXPECT_EQ(found.size(), arriving ? 3u : 4u);
    EXPECT_EQ(search.unsettled(), arriving);
    search.restart();
    EXPECT_FALSE(search.unsettled());
  }
}

TEST(SearchRandom, FindsEveryDeviceOnceInAscendingBusOrder) {
  std::mt19937 random(20261231);
  for (int round = 0; round < 60; ++round) {
    const int count = 1 + static_cast<int>(random() % 40);
    std::vector<RomData> roms;
    std::vector<std::string> texts;
    while (static_cast<int>(roms.size()) < count) {
      RomData rom{};
      for (auto& byte : rom) byte = static_cast<std::uint8_t>(random());
      if (rom[0] == 0) rom[0] = 1;  // family 00h reads as no device
      if (round % 3 == 0) rom[1] = rom[2] = 0;  // long shared prefixes
      if (std::find(roms.begin(), roms.end(), rom) != roms.end()) continue;
      roms.push_back(rom);
      texts.push_back(sim::romtext(rom));
    }
    sim::testing::TestBus bus(busof(texts));
    buslink::portselect(1);
    buslink::keyopen();
    std::vector<RomData> found;
    for (buslink::Truth more = buslink::searchfirst(); more; more = buslink::searchnext())
      found.push_back(buslink::romimage());
    std::sort(roms.begin(), roms.end(), busorderless);
    ASSERT_EQ(found, roms) << "round " << round;
    // After the end report, the search wraps to the first device.
    ASSERT_EQ(buslink::searchnext(), 1);
    EXPECT_EQ(buslink::romimage(), roms.front());
  }
}

// More buttons than a search may step back over: each pass moves on in bus order, so the
// search ends as it should instead of taking itself for a noisy bus.
TEST(SearchObject, MoreButtonsThanItMayStepBackOverEndOk) {
  std::vector<RomData> roms;
  std::vector<std::string> texts;
  for (int i = 0; i < buslink::Search::mostbacksteps + 6; ++i) {
    RomData rom{0x01, static_cast<std::uint8_t>(i), 0, 0, 0, 0, 0, 0};
    roms.push_back(rom);
    texts.push_back(sim::romtext(rom));
  }
  sim::testing::TestBus bus(busof(texts));
  buslink::Link link(bus.machine);
  ASSERT_EQ(link.port(1)->open(), buslink::Status::ok);
  buslink::Search search(*link.port(1));
  std::vector<RomData> found;
  while (search.next()) found.push_back(search.rom());
  EXPECT_EQ(search.status(), buslink::Status::ok) << buslink::statusname(search.status());
  std::sort(roms.begin(), roms.end(), busorderless);
  EXPECT_EQ(found, roms);
}

}  // namespace

namespace {

// Two links, each on a machine of its own, driven in turns: neither sees the other's
// search, and each keeps the calibration of its own machine's loop.
TEST(TwoLinks, KeepTheirOwnSearchStateAndCalibration) {
  const std::vector<std::string> first = {"04 3C 1A 00 00 00 00", "12 00 00 00 00 00 01", "02 00 00 00 00 00 01"};
  const std::vector<std::string> second = {"01 A0 B1 C2 D3 E4 F5", "0C 01 00 00 00 00 00"};
  sim::testing::TestBus busa(busof(first)), busb(busof(second));
  busa.machine.setloopns(100);
  busb.machine.setloopns(37);
  buslink::Link a(busa.machine), b(busb.machine);
  ASSERT_EQ(a.port(1)->open(), buslink::Status::ok);
  ASSERT_EQ(b.port(1)->open(), buslink::Status::ok);
  buslink::Search searcha(*a.port(1)), searchb(*b.port(1));
  std::vector<RomData> founda, foundb;
  for (bool more = true; more;) {
    more = false;
    if (searcha.next()) founda.push_back(searcha.rom()), more = true;
    if (searchb.next()) foundb.push_back(searchb.rom()), more = true;
  }
  EXPECT_EQ(searcha.status(), buslink::Status::ok);
  EXPECT_EQ(searchb.status(), buslink::Status::ok);
  auto sorted = [](const std::vector<std::string>& texts) {
    std::vector<RomData> roms;
    for (const auto& text : texts) roms.push_back(sim::parserom(text));
    std::sort(roms.begin(), roms.end(), busorderless);
    return roms;
  };
  EXPECT_EQ(founda, sorted(first));
  EXPECT_EQ(foundb, sorted(second));
  // 100 ns and 37 ns a loop iteration: two loop counts, each near a 2 us unit.
  EXPECT_EQ(a.delays()->loopcount(), 20);
  EXPECT_EQ(b.delays()->loopcount(), 54);
}

// A link of ports from other masters: the plain functions run on it as on a KT8030 link.
TEST(TwoLinks, ThePlainFunctionsRunOverPortsOfAnotherMaster) {
  sim::testing::TestBus bus(busof({"04 3C 1A 00 00 00 00"}));
  // Another master here is the KT8030 of another link, reached only through Port.
  buslink::Link inner(bus.machine);
  std::vector<std::unique_ptr<buslink::Port>> ports;
  ports.push_back(std::make_unique<buslink::testing::ForwardPort>(*inner.port(1)));
  auto* forward = static_cast<buslink::testing::ForwardPort*>(ports.back().get());
  buslink::Link link(std::move(ports));
  EXPECT_EQ(link.ports(), 1u);
  EXPECT_EQ(link.port(2), nullptr);
  buslink::startrun(link);
  EXPECT_EQ(buslink::portselect(1), 1);
  EXPECT_EQ(buslink::portselect(2), 0) << "a port the link does not have";
  buslink::portselect(1);
  buslink::keyopen();
  ASSERT_EQ(buslink::searchfirst(), 1);
  EXPECT_EQ(buslink::romimage(), sim::parserom("04 3C 1A 00 00 00 00"));
  EXPECT_GT(forward->slots, 192);
  EXPECT_EQ(buslink::overdriveon(), 0) << "a master that cannot switch stays at normal speed";
}

}  // namespace
