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
#include "zebkit/zebkit.h"

namespace {

struct DemoOverPty {
  explicit DemoOverPty(std::chrono::milliseconds latency = {})
      : bus(sim::demobus(sim::testing::teststart)), model(bus.machine.port(1)->bus) {
    model.setlatency(latency);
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

// The API on the serial master, as zeb drives it: the demo bus's memory button 0C.
struct ApiOverPty {
  explicit ApiOverPty(std::chrono::milliseconds latency = {}) : demo(latency), port(demo.port.get()) {
    std::vector<std::unique_ptr<buslink::Port>> ports;
    ports.push_back(std::move(demo.port));
    bus.emplace(std::move(ports));
  }
  DemoOverPty demo;
  serial::SerialPort* port;
  std::optional<zebkit::Bus> bus;
};

const zebkit::Rom memoryrom = zebkit::Rom::parse("0C 01 00 00 00 00 00");

// `zeb read 0C 5`: one page of the memory button.
void OnePageRead(benchmark::State& state) {
  ApiOverPty api;
  zebkit::Session session = api.bus->session(1);
  zebkit::MemoryButton button(session, memoryrom);
  const serial::Master::Counts before = api.port->master().counts();
  for (auto _ : state) benchmark::DoNotOptimize(button.readpage(5));
  counters(state, before, api.port->master().counts());
}
BENCHMARK(OnePageRead)->Unit(benchmark::kMillisecond);

// `zeb dump 0C`: its whole 8 KiB.
void DumpOf8KiB(benchmark::State& state) {
  ApiOverPty api;
  zebkit::Session session = api.bus->session(1);
  zebkit::MemoryButton button(session, memoryrom);
  const serial::Master::Counts before = api.port->master().counts();
  for (auto _ : state) benchmark::DoNotOptimize(button.read(0, button.size()));
  counters(state, before, api.port->master().counts());
}
BENCHMARK(DumpOf8KiB)->Unit(benchmark::kMillisecond);

// `zeb list` behind a USB adapter whose latency timer is the argument, in ms: the time it
// takes against its wire time and one timer a round trip (bound_ratio at most 1.2).
void ListBehindALatencyTimer(benchmark::State& state) {
  const std::chrono::milliseconds latency(state.range(0));
  ApiOverPty api(latency);
  const serial::Master::Counts before = api.port->master().counts();
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    zebkit::Session session = api.bus->session(1);
    if (session.survey().size() != 4) state.SkipWithError("the survey did not find the demo bus's four buttons");
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const serial::Master::Counts& after = api.port->master().counts();
  counters(state, before, after);
  const double runs = static_cast<double>(state.iterations());
  const double bound = state.counters["wire_ms"] + state.counters["transfers"] * static_cast<double>(latency.count());
  state.counters["elapsed_ms"] = seconds * 1000 / runs;
  state.counters["bound_ratio"] = seconds * 1000 / runs / bound;
}
BENCHMARK(ListBehindALatencyTimer)->Arg(16)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
