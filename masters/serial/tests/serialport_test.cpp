// SPDX-License-Identifier: MIT
// The serial master as a port of a link: the search and the failures the library sees.
#include <gtest/gtest.h>

#include "zebkit/buslink/search.h"
#include "serial/serialport.h"
#include "serialtesting/ptymodel.h"
#include "sim/testing/testbus.h"

namespace {

using buslink::Status;
using serialtesting::PtyModel;

struct Served {
  explicit Served(const nlohmann::json& document, PtyModel::Faults faults = {})
      : bus(document), model(bus.machine.port(1)->bus, faults) {
    model.start();
    port = serial::SerialPort::opendevice(model.path(), [this](const std::string& line) { reported.push_back(line); },
                                          serial::Master::Setup{std::chrono::milliseconds(50)});
  }
  sim::Bus& wire() { return bus.machine.port(1)->bus; }

  sim::testing::TestBus bus;
  PtyModel model;
  std::vector<std::string> reported;
  std::unique_ptr<serial::SerialPort> port;
};

TEST(SerialPort, SearchFindsTheDemoBusInBusOrder) {
  const nlohmann::json demo = sim::demobus(sim::testing::teststart);
  Served served(demo);
  ASSERT_EQ(served.port->open(), Status::ok);
  buslink::Search search(*served.port);
  std::vector<std::string> found;
  while (search.next()) found.push_back(sim::romtext(search.rom()));
  EXPECT_EQ(search.status(), Status::ok);
  // Ascending bus order: ROM bits compared from bit 0 of byte 0 on.
  EXPECT_EQ(found, (std::vector<std::string>{"04 3C 1A 00 00 00 00 A5", "0C 01 00 00 00 00 00 32",
                                             "02 11 22 33 44 55 66 32", "01 A0 B1 C2 D3 E4 F5 25"}));
  EXPECT_TRUE(served.reported.empty());
  EXPECT_FALSE(served.port->canswitchspeed());
  EXPECT_EQ(served.port->setspeed(buslink::Speed::overdrive), Status::unsupported);
  EXPECT_EQ(served.port->setspeed(buslink::Speed::normal), Status::ok);
}

// Wrong echoes mid-search: the search ends with the port's failure, never as if a button
// had left, so a caller cannot take the buttons found so far for the whole bus.
TEST(SerialPort, ASearchCutByAWrongEchoEndsWithThePortsFault) {
  const nlohmann::json demo = sim::demobus(sim::testing::teststart);
  int faulted = 0;
  for (std::uint64_t seed = 1; seed <= 6; ++seed) {
    Served served(demo, PtyModel::Faults{0.01, 0, seed});
    if (served.port->open() != Status::ok) continue;
    buslink::Search search(*served.port);
    std::size_t found = 0;
    while (search.next()) ++found;
    if (search.status() == Status::ok) {
      EXPECT_EQ(found, 4u) << "seed " << seed;
      continue;
    }
    EXPECT_EQ(search.status(), Status::fault) << "seed " << seed << " after " << found;
    ++faulted;
  }
  EXPECT_GT(faulted, 0);
}

TEST(SerialPort, APortThatEchoesNothingDoesNotAnswerItsOpen) {
  Served served(sim::testing::busof({}), PtyModel::Faults{0, 1, 1});
  EXPECT_EQ(served.port->open(), Status::noanswer);
  ASSERT_EQ(served.reported.size(), 1u);
  EXPECT_NE(served.reported[0].find(served.model.path()), std::string::npos) << served.reported[0];
}

TEST(SerialPort, FaultsAreReportedOnceEachAndStopTheCommand) {
  Served served(sim::testing::busof({{{"rom", "01 A0 B1 C2 D3 E4 F5"}}}));
  ASSERT_EQ(served.port->open(), Status::ok);
  served.wire().setheldlow(true);
  EXPECT_EQ(served.port->reset(), Status::fault);
  EXPECT_EQ(served.port->reset(), Status::fault);
  ASSERT_EQ(served.reported.size(), 1u);
  EXPECT_NE(served.reported[0].find("held low"), std::string::npos) << served.reported[0];

  served.wire().setheldlow(false);
  ASSERT_EQ(served.port->reset(), Status::ok);
  served.wire().setnoise(1.0, 1);
  // A search step whose read slots fail writes no direction.
  const std::size_t before = served.model.received().size();
  Status status = Status::ok;
  (void)served.port->byteslot(0xF0, &status);
  EXPECT_EQ(status, Status::fault);
  EXPECT_EQ(served.port->searchstep(1).status, Status::fault);
  EXPECT_EQ(served.port->bitslot(1).status, Status::fault);
  EXPECT_EQ(served.model.received().size(), before + 8);
  EXPECT_EQ(served.reported.size(), 2u);  // the refused slots repeat the wrong echo's fault
}

}  // namespace
