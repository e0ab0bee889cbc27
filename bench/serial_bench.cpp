// SPDX-License-Identifier: MIT
// The serial master through a real pseudo-terminal with the demo bus behind it: what a
// survey costs here, and the wire time it would take on a real UART at 115200/9600 baud
// (its reset and slot counts, 10 bits a byte), which the counters give per survey.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "busprobe/busprobe.h"
#include "zebkit/buslink.h"
#include "zebkit/buslink/link.h"
#include "zebkit/buslink/search.h"
#include "serial/serialport.h"
#include "serialtesting/ptymodel.h"
#include "sim/testing/testbus.h"

namespace {

struct DemoOverPty {
  DemoOverPty() : bus(sim::demobus(sim::testing::teststart)), model(bus.machine.port(1)->bus) {
    model.start();
    port = serial::SerialPort::opendevice(model.path());
  }
  sim::testing::TestBus bus;
  serialtesting::PtyModel model;
  std::unique_ptr<serial::SerialPort> port;
};

void counters(benchmark::State& state, const serial::Master::Counts& before, const serial::Master::Counts& after) {
  const double runs = static_cast<double>(state.iterations());
  serial::Master::Counts made{after.resets - before.resets, after.slots - before.slots,
                              after.transfers - before.transfers};
  state.counters["resets"] = static_cast<double>(made.resets) / runs;
  state.counters["slots"] = static_cast<double>(made.slots) / runs;
  state.counters["transfers"] = static_cast<double>(made.transfers) / runs;
  state.counters["wire_ms"] = static_cast<double>(serial::wiretime(made).count()) / 1e6 / runs;
}

// The search over the port: the four buttons' ROMs, as `zeb list` lists them.
void SearchOfTheDemoBus(benchmark::State& state) {
  DemoOverPty demo;
  (void)demo.port->open();
  const serial::Master::Counts before = demo.port->master().counts();
  for (auto _ : state) {
    buslink::Search search(*demo.port);
    int found = 0;
    while (search.next()) ++found;
    if (found != 4) state.SkipWithError("the search did not find the demo bus's four buttons");
  }
  counters(state, before, demo.port->master().counts());
}
BENCHMARK(SearchOfTheDemoBus)->Unit(benchmark::kMillisecond);

// busprobe's whole survey of the demo bus, through the programs' face on a serial link.
void BusprobeSurveyOfTheDemoBus(benchmark::State& state) {
  DemoOverPty demo;
  serial::SerialPort* port = demo.port.get();
  std::vector<std::unique_ptr<buslink::Port>> ports;
  ports.push_back(std::move(demo.port));
  buslink::Link link(std::move(ports));
  std::FILE* sink = std::fopen("/dev/null", "w");
  const char* args[] = {"busprobe"};
  const serial::Master::Counts before = port->master().counts();
  for (auto _ : state) {
    buslink::startrun(link);
    busprobe::run(1, args, sink);
  }
  std::fclose(sink);
  counters(state, before, port->master().counts());
}
BENCHMARK(BusprobeSurveyOfTheDemoBus)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
