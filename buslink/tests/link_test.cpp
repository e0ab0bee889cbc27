// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "zebkit/buslink.h"
#include "zebkit/buslink/link.h"
#include "fakeport.h"
#include "sim/testing/testbus.h"

namespace {

using buslink::testing::FakePort;
using Log = std::vector<std::string>;

// A link on a scripted port, calibrated to a loop count of 2 so that the log shows
// delays as whole units.
class LinkLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    port.timervalues = {10000, 4000, 0, 0};  // a delta of 6000 counts: 2 iterations a unit
    link.delays()->calibrate();
    ASSERT_EQ(link.delays()->loopcount(), 2);
    port.clearlog();
  }
  Log log() const { return port.log(2); }
  FakePort port;
  buslink::Link link{port};
  buslink::Kt8030Port& adapter = static_cast<buslink::Kt8030Port&>(*link.port(1));
};

TEST_F(LinkLayer, SlotCycleDrivesTheRegistersInOrder) {
  port.statuses = {FakePort::low, FakePort::high, FakePort::low};
  EXPECT_EQ(adapter.slotcycle(0xFF), 0);
  const Log expected = {"mask", "D=EC", "W2", "D=FF", "C?", "C=0E", "S?", "unmask", "W4", "D=FF", "S?",
                        "D=FE", "W4", "S?", "C=0C", "D=CF", "W12"};
  EXPECT_EQ(log(), expected);
  EXPECT_FALSE(adapter.timedout());
}

TEST_F(LinkLayer, ResetWithoutPresenceLooksAgainAfter400Units) {
  port.statuses = {FakePort::low, FakePort::high, FakePort::high, FakePort::low};
  EXPECT_EQ(adapter.slotcycle(0xFD), 0);  // the second look found the presence
  const Log expected = {"mask", "D=EC", "W2", "D=FD", "C?", "C=0E", "S?", "unmask", "W4", "D=FF", "S?",
                        "D=FE", "W4", "S?", "W400", "D=FF", "W4", "D=FE", "W4", "S?",
                        "C=0C", "D=CF", "W12"};
  EXPECT_EQ(log(), expected);
}

TEST_F(LinkLayer, SpeedToggleIsMaskedThroughout) {
  port.statuses = {FakePort::high};
  EXPECT_EQ(adapter.speedtoggle(), 1);
  const Log expected = {"mask", "D=EC", "W2", "D=FC", "C?", "C=0E", "W8", "S?", "W8",
                        "C=0C", "D=CF", "W8", "unmask"};
  EXPECT_EQ(log(), expected);
}

TEST_F(LinkLayer, SpeedProbeSamplesAt16UnitsAndWaitsForTheSlot) {
  port.statuses = {FakePort::low, FakePort::low, FakePort::high, FakePort::high};
  EXPECT_EQ(adapter.speedprobe(), 0);
  const Log expected = {"D=EC", "W2", "D=FF", "W2", "C?", "mask", "C=0E", "W16", "S?", "unmask", "D=FF",
                        "S?", "W4", "S?", "D=FE", "W4", "S?", "C=0C", "D=CF", "W5"};
  EXPECT_EQ(log(), expected);
}

TEST_F(LinkLayer, ModeSwitchIsFourTogglesThenA20000UnitWait) {
  adapter.modeswitch();
  const Log toggle = {"mask", "D=EC", "W2", "D=FC", "C?", "C=0E", "W8", "S?", "W8",
                      "C=0C", "D=CF", "W8", "unmask"};
  Log expected;
  for (int i = 0; i < 4; ++i) expected.insert(expected.end(), toggle.begin(), toggle.end());
  expected.push_back("W20000");
  EXPECT_EQ(log(), expected);
}

TEST_F(LinkLayer, ControlValuesKeepBits3And4Only) {
  port.controlvalue = 0xFF;
  port.statuses = {FakePort::low, FakePort::high, FakePort::high};
  adapter.slotcycle(0xFE);
  const Log got = log();
  EXPECT_EQ(got[5], "C=1E");
  EXPECT_EQ(got[got.size() - 3], "C=1C");
}

TEST_F(LinkLayer, NoAdapterGivesUpAfter2001ReadsAndSetsTheTimeOut) {
  port.statusafter = 0xFF;  // nothing decodes the address
  EXPECT_EQ(adapter.slotcycle(0xFF), 1);
  // 2001 unsuccessful reads in the first wait, one giving up at once in the second, one sample.
  EXPECT_EQ(port.statusreads(), 2001 + 1 + 1);
  EXPECT_TRUE(adapter.timedout());
}

TEST_F(LinkLayer, TimeOutCountsTheReadsOfBothWaits) {
  struct Case {
    int firstmisses;
    int secondmisses;
    bool timeout;
  };
  for (const Case c : {Case{1999, 1, true}, Case{1998, 1, false}, Case{0, 1999, false}, Case{0, 2000, true}}) {
    for (int i = 0; i < c.firstmisses; ++i) port.statuses.push_back(FakePort::high);
    port.statuses.push_back(FakePort::low);
    for (int i = 0; i < c.secondmisses; ++i) port.statuses.push_back(FakePort::low);
    port.statuses.push_back(FakePort::high);
    port.statuses.push_back(FakePort::high);
    adapter.slotcycle(0xFF);
    EXPECT_EQ(adapter.timedout(), c.timeout) << c.firstmisses << " + " << c.secondmisses;
    port.expectscriptsread();
  }
}

TEST_F(LinkLayer, TheCallsOfAPortReportWhatHappened) {
  port.statusafter = 0xFF;  // nothing decodes the address: every wait runs to its limit
  EXPECT_EQ(adapter.open(), buslink::Status::noanswer);
  EXPECT_EQ(adapter.reset(), buslink::Status::timedout);
  const buslink::Slot slot = adapter.bitslot(0);
  EXPECT_EQ(slot.status, buslink::Status::timedout);
  EXPECT_EQ(slot.bit, 1);
  buslink::Status status = buslink::Status::ok;
  EXPECT_EQ(adapter.byteslot(0x00, &status), 0xFF);
  EXPECT_EQ(status, buslink::Status::timedout);
  port.statusafter = FakePort::low;  // a status that stays low: no slot ends, but presence shows
  EXPECT_EQ(adapter.reset(), buslink::Status::ok);
}

// The plain functions' state, seen from outside: the port each one drives, the selection
// that portselect ends, the ROM buffer it keeps and the search it starts again.
TEST(LinkLayerFace, PortSelectTakesTheTableAndClearsTheSearch) {
  struct Case {
    buslink::PortNumber port;
    buslink::Truth valid;
    std::uint16_t base;
  };
  sim::testing::TestBus bus(sim::testing::busofports({sim::testing::portwith(1, {{{"rom", "04 3C 1A 00 00 00 00"}}}),
                                                     sim::testing::portwith(2, {}), sim::testing::portwith(3, {})}));
  FakePort port(bus.machine);
  buslink::startrun(port);
  const buslink::RomData found = sim::parserom("04 3C 1A 00 00 00 00");
  for (const Case c : {Case{0, 0, 0x378}, Case{1, 1, 0x378}, Case{2, 1, 0x278}, Case{3, 1, 0x3BC},
                       Case{4, 0, 0x378}, Case{255, 0, 0x378}}) {
    buslink::portselect(1);
    buslink::keyopen();
    ASSERT_EQ(buslink::searchfirst(), 1);  // the only button: the search's end is next
    EXPECT_EQ(buslink::portselect(c.port), c.valid);
    EXPECT_EQ(buslink::portok(), c.valid);
    EXPECT_EQ(buslink::romimage(), found) << "the ROM buffer survives";
    port.clearlog();
    EXPECT_EQ(buslink::xferbyte(0x5A), 0x5A);
    EXPECT_TRUE(port.portaddresses().empty()) << "nothing selected: the byte is not sent";
    buslink::busreset();
    EXPECT_EQ(port.portaddresses(), (std::set<std::uint16_t>{c.base, std::uint16_t(c.base + 1), std::uint16_t(c.base + 2)}));
    if (c.valid && c.port == 1) {
      buslink::keyopen();
      EXPECT_EQ(buslink::searchnext(), 1) << "a new search, not the end of the old one";
    }
  }
}

TEST(LinkBeforeSelect, EveryOperationDrivesPort1) {
  FakePort port;
  buslink::startrun(port);
  port.statusafter = 0xFF;
  buslink::keyopen();
  buslink::keyclose();
  buslink::busreset();
  buslink::xferbit(1);
  buslink::rawbyte(0x55);
  EXPECT_EQ(port.portaddresses(), (std::set<std::uint16_t>{0x378, 0x379, 0x37A}));
}

// The same operations on the simulated adapter, counting mode switches by their toggles.
struct Attempts {
  const char* name;
  nlohmann::json port1;
  int openswitches;
  int closeswitches;
};

class KeyOpenClose : public ::testing::TestWithParam<Attempts> {};

TEST_P(KeyOpenClose, RunsModeSwitchesUntilTheAnswerCheckTells) {
  nlohmann::json document = sim::emptybus();
  if (!GetParam().port1.is_null()) document["ports"].push_back(GetParam().port1);
  sim::testing::TestBus bus(document);
  FakePort port(bus.machine);
  buslink::startrun(port);
  EXPECT_EQ(buslink::keyopen(), 1);
  EXPECT_EQ(port.datawrites(0xFC) / 4, GetParam().openswitches);
  port.clearlog();
  EXPECT_EQ(buslink::keyclose(), 1);
  EXPECT_EQ(port.datawrites(0xFC) / 4, GetParam().closeswitches);
}

INSTANTIATE_TEST_SUITE_P(
    Adapters, KeyOpenClose,
    ::testing::Values(
        Attempts{"PassingThrough", {{"port", 1}, {"adapter", true}}, 1, 1},
        Attempts{"NoCard", {{"port", 1}, {"adapter", false}}, 3, 1},
        Attempts{"NothingAtTheAddress", nullptr, 3, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The library on the adapter model of port 1, opened, and then watched through a scripted port.
struct WatchedAdapter {
  explicit WatchedAdapter(nlohmann::json port1) : bus(onport1(std::move(port1))), port(bus.machine) {
    buslink::startrun(port);
    buslink::portselect(1);
    buslink::keyopen();
    port.clearlog();
  }
  static nlohmann::json onport1(nlohmann::json port1) {
    nlohmann::json document = sim::emptybus();
    port1["port"] = 1;
    document["ports"].push_back(port1);
    return document;
  }
  const sim::Adapter& adapter() { return bus.machine.port(1)->adapter; }
  sim::testing::TestBus bus;
  FakePort port;
};

const nlohmann::json capablebutton = {
    {"devices", {{{"rom", "0C 01 00 00 00 00 00"}, {"overdrive", true}}}}};

TEST(KeyOpen, AnAdapterLeftInBusOperationTakesTwoAttempts) {
  WatchedAdapter watched(nlohmann::json::object());
  ASSERT_TRUE(watched.adapter().busoperation());
  buslink::keyopen();
  EXPECT_EQ(watched.port.datawrites(0xFC) / 4, 2);
  EXPECT_TRUE(watched.adapter().busoperation());
}

TEST(KeyOpen, ReturnsTheAdapterToNormalSpeed) {
  WatchedAdapter watched(capablebutton);
  ASSERT_EQ(buslink::overdriveon(), 1);
  ASSERT_EQ(watched.adapter().speed(), sim::Speed::overdrive);
  buslink::keyclose();
  buslink::keyopen();
  EXPECT_EQ(watched.adapter().speed(), sim::Speed::normal);
}

// The close at the end of a session: one mode switch and one short check where the adapter
// takes it; where it does not (one that was not in bus operation), the full close.
TEST(QuickClose, OneModeSwitchWithAShortCheckElseTheFullClose) {
  for (const bool opened : {true, false}) {
    SCOPED_TRACE(opened ? "an open adapter" : "an adapter passing the printer through");
    sim::testing::TestBus bus(WatchedAdapter::onport1(nlohmann::json::object()));
    FakePort port(bus.machine);
    buslink::Link link(port);
    buslink::Port& adapter = *link.port(1);
    if (opened) {
      ASSERT_EQ(adapter.open(), buslink::Status::ok);
    }
    port.clearlog();
    EXPECT_EQ(adapter.quickclose(), buslink::Status::ok);
    EXPECT_FALSE(bus.machine.port(1)->adapter.busoperation());
    EXPECT_EQ(port.datawrites(0xFC) / 4, opened ? 1 : 2);
    const std::vector<std::uint64_t> spins = port.spins();
    const std::uint64_t settle = 20000 * static_cast<std::uint64_t>(link.delays()->loopcount());
    const bool settled = std::find(spins.begin(), spins.end(), settle) != spins.end();
    if (opened) {
      // Four toggles of two reads, and a check given far fewer than the 2000 reads of a slot.
      EXPECT_LT(port.statusreads(), 4 * 2 + 200);
      EXPECT_FALSE(settled) << "no 20000-unit wait";
    } else {
      EXPECT_TRUE(settled) << "the full close waits as the programs' does";
    }
  }
}

TEST(Overdrive, TogglesUntilTheWantedSpeed) {
  WatchedAdapter watched(capablebutton);
  FakePort& port = watched.port;

  // At normal speed: the first toggle reports overdrive, so the second brings it back.
  EXPECT_EQ(buslink::overdriveoff(), 0);
  EXPECT_EQ(port.datawrites(0xFC), 2);
  EXPECT_EQ(watched.adapter().speed(), sim::Speed::normal);

  port.clearlog();
  EXPECT_EQ(buslink::overdriveon(), 1);
  EXPECT_EQ(port.datawrites(0xFC), 1);
  EXPECT_EQ(watched.adapter().speed(), sim::Speed::overdrive);

  // Already at overdrive: toggle to normal, then back.
  port.clearlog();
  EXPECT_EQ(buslink::overdriveon(), 1);
  EXPECT_EQ(port.datawrites(0xFC), 2);

  port.clearlog();
  EXPECT_EQ(buslink::overdriveoff(), 0);
  EXPECT_EQ(port.datawrites(0xFC), 1);
  EXPECT_EQ(watched.adapter().speed(), sim::Speed::normal);
}

TEST(Overdrive, WithoutPresenceSendsNothingAndLeavesTheSpeed) {
  WatchedAdapter watched(nlohmann::json::object());
  EXPECT_EQ(buslink::overdriveon(), 0);
  EXPECT_EQ(watched.port.datawrites(0xFC), 0);
  EXPECT_EQ(watched.port.datawrites(0xFD), 2) << "the reset, and no 3Ch after it";
  EXPECT_EQ(watched.adapter().speed(), sim::Speed::normal);
}

TEST(BusReset, OnAnEmptyBusLooksTwiceInBothSlots) {
  WatchedAdapter watched(nlohmann::json::object());
  EXPECT_EQ(buslink::busreset(), 0);
  int resamples = 0;
  for (const std::string& token : watched.port.log(buslink::loopcount()))
    if (token == "W400") ++resamples;
  EXPECT_EQ(resamples, 2);
}

TEST(RawByte, ReadsLeastSignificantBitFirst) {
  // A device that sends 5Ah: a test model answering every read with it.
  struct Sender final : sim::Device {
    Sender() : Device(buslink::RomData{0x01, 1, 2, 3, 4, 5, 6, 0}, false) {}
    std::optional<std::uint8_t> sendbyte() override { return 0x5A; }
  };
  nlohmann::json document = sim::emptybus();
  document["ports"].push_back({{"port", 1}});
  sim::testing::TestBus bus(document);
  bus.machine.port(1)->bus.add(std::make_unique<Sender>());
  sim::testing::BusRecorder recorder(bus.machine.port(1)->bus);
  buslink::keyopen();
  buslink::busreset();
  buslink::rawbyte(0xCC);  // skip ROM: the device goes straight to its content
  recorder.clear();
  EXPECT_EQ(buslink::rawbyte(0xFF), 0x5A);
  EXPECT_EQ(buslink::xferbit(2), 0) << "a non-zero bit is a write-1 slot that reads bit 0 of 5Ah";
}

}  // namespace
