// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "zebkit/buslink.h"
#include "sim/testing/testbus.h"

namespace {

nlohmann::json withfaults(const nlohmann::json& portfaults, const nlohmann::json& devicefaults) {
  nlohmann::json plain = {{"rom", "01 A0 B1 C2 D3 E4 F5"}};
  if (!devicefaults.is_null()) plain["faults"] = devicefaults;
  nlohmann::json port = {{"port", 1}, {"devices", {plain, {{"rom", "05 00 00 00 00 00 01"}}}}};
  if (!portfaults.is_null()) port["faults"] = portfaults;
  nlohmann::json document = sim::emptybus();
  document["ports"].push_back(port);
  return document;
}

int found(const nlohmann::json& document) {
  sim::testing::TestBus bus(document);
  buslink::portselect(1);
  buslink::keyopen();
  int count = 0;
  for (buslink::Truth more = buslink::searchfirst(); more && count < 10; more = buslink::searchnext()) ++count;
  return count;
}

TEST(Faults, FromTheBusFile) {
  struct Case {
    const char* name;
    nlohmann::json port;
    nlohmann::json device;
    int found;
  };
  const Case cases[] = {
      {"none", nullptr, nullptr, 2},
      {"held low", {{"held_low", true}}, nullptr, 0},
      {"adapter stops at once", {{"adapter_stops_after", 0}}, nullptr, 0},
      {"adapter stops late", {{"adapter_stops_after", 100000}}, nullptr, 2},
      {"noise on every slot", {{"noise", {{"probability", 1.0}, {"seed", 1}}}}, nullptr, 0},
      {"device gone from the start", nullptr, {{"leave_after", 0}}, 1},
      {"device back before the search", nullptr, {{"leave_after", 0}, {"back_after", 3}}, 2},
      {"muted device still searched", nullptr, {{"mute", true}}, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(found(withfaults(c.port, c.device)), c.found) << c.name;
}

TEST(Faults, NoiseIsTheSameForTheSameSeed) {
  auto trace = [](std::uint64_t seed) {
    sim::testing::TestBus bus(withfaults({{"noise", {{"probability", 0.01}, {"seed", seed}}}}, nullptr));
    buslink::portselect(1);
    buslink::keyopen();
    std::vector<buslink::RomData> roms;
    for (int i = 0; i < 20; ++i) {
      buslink::searchnext();
      roms.push_back(buslink::romimage());
    }
    return roms;
  };
  EXPECT_EQ(trace(7), trace(7));
  EXPECT_NE(trace(7), trace(8));
}

TEST(Faults, ADeviceThatLeavesComesBack) {
  sim::testing::TestBus bus(withfaults(nullptr, {{"leave_after", 500}, {"back_after", 1000}}));
  buslink::portselect(1);
  buslink::keyopen();
  ASSERT_EQ(buslink::searchfirst(), 1);
  EXPECT_EQ(buslink::selectdevice(), 1);
  EXPECT_EQ(buslink::selectdevice(), 0) << "gone from slot 500";
  while (bus.machine.port(1)->bus.slotcount() < 1500) buslink::busreset();
  EXPECT_EQ(buslink::selectdevice(), 1) << "back";
}

TEST(Faults, AMutedDeviceSendsNothing) {
  struct Sender final : sim::Device {
    Sender() : Device(buslink::RomData{0x01, 1, 2, 3, 4, 5, 6, 0}, false) {}
    std::optional<std::uint8_t> sendbyte() override { return 0x5A; }
  };
  sim::testing::TestBus bus(withfaults(nullptr, nullptr));
  sim::Bus& wire = bus.machine.port(1)->bus;
  wire.removeall();
  sim::Device& sender = wire.add(std::make_unique<Sender>());
  buslink::portselect(1);
  buslink::keyopen();
  ASSERT_EQ(buslink::searchfirst(), 1);
  EXPECT_EQ(buslink::xferbyte(0xFF), 0x5A);
  sender.setmute(true);
  ASSERT_EQ(buslink::selectdevice(), 1);
  EXPECT_EQ(buslink::xferbyte(0xFF), 0xFF);
}

TEST(Faults, MalformedFaultsAreRefused) {
  for (const nlohmann::json& faults : {nlohmann::json{{"held_low", 1}}, nlohmann::json{{"adapter_stops_after", -1}},
                                       nlohmann::json{{"noise", {{"probability", 2}}}}, nlohmann::json("x")}) {
    sim::Machine machine;
    EXPECT_THROW(sim::loadmachine(machine, withfaults(faults, nullptr), {}), sim::BusFileError) << faults;
  }
}

}  // namespace
