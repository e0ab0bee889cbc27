// SPDX-License-Identifier: MIT
// The simulated bus on host time: the survey says what it says in virtual time, and
// the adapter model judges the delays the host timing really makes.
#include "sim/simhost.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "busprobe/testing/run.h"
#include "zebkit/buslink.h"
#include "parport/testing/fakeclock.h"
#include "sim/busfile.h"
#include "sim/testing/testbus.h"

namespace {

using sim::SimHost;
using parport::testing::FakeClock;

constexpr std::int64_t calendar = sim::testing::teststart;

// A clock button, a subkey button and a plain one on port 1; ports 2 and 3 bare.
nlohmann::json smallbus() {
  nlohmann::json document = sim::demobus(calendar);
  auto& devices = document["ports"][0]["devices"];
  devices.erase(2);  // the 64-kbit memory: its page fill would take the test minutes of fake time
  return document;
}

std::unique_ptr<sim::Machine> machineof(const nlohmann::json& document) {
  auto machine = std::make_unique<sim::Machine>();
  sim::loadmachine(*machine, document, sim::DeviceContext{[] { return calendar; }});
  return machine;
}

std::string survey(buslink::Platform& platform) {
  buslink::startrun(platform);
  const busprobe::testing::Printed printed = busprobe::testing::runbusprobe();
  EXPECT_EQ(printed.status, 0);
  return printed.output;
}

TEST(SimHost, SurveySaysWhatItSaysInVirtualTime) {
  auto virtualbus = machineof(smallbus());
  const std::string expected = survey(*virtualbus);

  FakeClock clock(30);
  SimHost host(machineof(smallbus()), {&clock, &clock, false});
  EXPECT_EQ(survey(host), expected);
  EXPECT_EQ(host.machine().timingfaults(), 0u);
  EXPECT_EQ(host.machine().slotcycles(), virtualbus->slotcycles());
  EXPECT_GT(clock.sleeps(), 0) << "the mode switches sleep";
  EXPECT_NE(host.summary().find("0 timing faults"), std::string::npos) << host.summary();
}

// Delays that take no bus time: every lead-in is too short for the adapter, which
// then ignores each cycle and counts it.
TEST(SimHost, AdapterModelJudgesTheDelaysItGets) {
  FakeClock bustime(30);
  FakeClock loop(1000);
  SimHost host(machineof(smallbus()), {&bustime, &loop, false});
  buslink::startrun(host);
  buslink::portselect(1);
  buslink::keyopen();
  EXPECT_EQ(buslink::searchfirst(), 0);
  EXPECT_GT(host.machine().timingfaults(), 0u);
}

}  // namespace
