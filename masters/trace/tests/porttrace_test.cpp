// SPDX-License-Identifier: MIT
// The trace of a master that is not a KT8030: its resets and slots as transaction lines.
#include <gtest/gtest.h>

#include <cstdio>

#include "trace/porttrace.h"
#include "zebkit/buslink/search.h"
#include "serial/serialport.h"
#include "serialtesting/ptymodel.h"
#include "sim/testing/testbus.h"

namespace {

// Runs a traced serial master over a pseudo-terminal model backed by a simulated bus, and compares
// the whole trace with the lines expected. The tracer is finished and destroyed before the
// temporary file is read back, and the file is closed last.
std::vector<std::string> lines(std::FILE* file) {
  std::rewind(file);
  std::vector<std::string> all;
  char line[512];
  while (std::fgets(line, sizeof line, file) != nullptr) all.emplace_back(line, std::strlen(line) - 1);
  return all;
}

TEST(PortTracer, TracesTheSerialMastersSearchAndCommands) {
  sim::testing::TestBus bus(sim::testing::busof({{{"rom", "01 A0 B1 C2 D3 E4 F5"}}}));
  serialtesting::PtyModel model(bus.machine.port(1)->bus);
  model.start();
  std::FILE* out = std::tmpfile();
  {
    trace::PortTracer traced(serial::SerialPort::opendevice(model.path()), std::make_unique<trace::TraceWriter>(out),
                                "test", "serial port " + model.path() + " (port 1)", [] { return "footer"; });
    ASSERT_EQ(traced.open(), buslink::Status::ok);
    buslink::Search search(traced);
    ASSERT_TRUE(search.next());
    ASSERT_EQ(traced.reset(), buslink::Status::ok);
    (void)traced.byteslot(0x33);  // read ROM
    for (int i = 0; i < 8; ++i) (void)traced.byteslot(0xFF);
    EXPECT_EQ(traced.setspeed(buslink::Speed::overdrive), buslink::Status::unsupported);
    traced.finish();
  }
  // Search takes 8 slots for F0h and 3 for each of 64 ROM bits, 200 in all; read ROM takes 9 bytes
  // of 8 slots, 72. The 10 bytes are F0h, 33h and the eight read; the search's ROM bits are not
  // counted as bytes.
  const std::vector<std::string> expected{
      "bus trace of test",
      "serial port " + model.path() + " (port 1)",
      "master open: answers time slots",
      "reset: presence",
      "  F0h search: 01 A0 B1 C2 D3 E4 F5 25",
      "reset: presence",
      "  33h read ROM: 01 A0 B1 C2 D3 E4 F5 25",
      "speed switch to overdrive: unsupported",
      "totals: 272 slots, 2 resets, 10 bytes, 0 slots that failed",
      "footer",
  };
  EXPECT_EQ(lines(out), expected);
  std::fclose(out);
}

}  // namespace
