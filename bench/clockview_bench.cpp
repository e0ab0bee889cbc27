// SPDX-License-Identifier: MIT
// What clockview's main loop costs on the demo bus: the adapter closed and reopened on
// every pass, and the clock update once a second. Idle CPU is about the first times the
// passes per second (one per key wait).
#include <benchmark/benchmark.h>

#include "buslink/buslink.h"
#include "clockview/display.h"
#include "clockview/liveclock.h"
#include "console/testconsole.h"
#include "sim/busfile.h"
#include "sim/testing/testbus.h"

namespace {

constexpr std::int64_t now = sim::testing::teststart;

// The KT6208 of the demo bus, first on port 1.
void findclockbutton() {
  buslink::portselect(1);
  buslink::keyopen();
  buslink::searchfirst();
}

void AdapterCloseAndReopen(benchmark::State& state) {
  sim::testing::TestBus bus(sim::demobus(now), now);
  findclockbutton();
  for (auto _ : state) {
    buslink::keyclose();
    buslink::keyopen();
  }
}
BENCHMARK(AdapterCloseAndReopen)->Unit(benchmark::kMicrosecond);

void ClockUpdate(benchmark::State& state) {
  sim::testing::TestBus bus(sim::demobus(now), now);
  findclockbutton();
  console::TestConsole console;
  clockview::bindconsole(console);
  for (auto _ : state) {
    ++bus.calendar;
    clockview::showclock();
  }
}
BENCHMARK(ClockUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
