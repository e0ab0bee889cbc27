// SPDX-License-Identifier: MIT
// What clockview's main loop costs on the demo bus: the adapter closed and reopened on
// every pass, and the clock update once a second. Idle CPU is about the first times the
// passes per second (one per key wait); on the host-timed bus, what the pass keeps of a
// core and how much of that runs masked.
#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>

#include "zebkit/buslink.h"
#include "clockview/display.h"
#include "clockview/liveclock.h"
#include "console/testconsole.h"
#include "sim/simhost.h"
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

double clockseconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The host-timed bus, timing the stretches the library runs masked: there a wait
// spins where it would otherwise sleep.
class MaskTimer final : public buslink::Platform {
 public:
  explicit MaskTimer(buslink::Platform& inner) : inner_(inner) {}
  std::uint8_t in(std::uint16_t address) override { return inner_.in(address); }
  void out(std::uint16_t address, std::uint8_t value) override { inner_.out(address, value); }
  bool interruptsenabled() override { return inner_.interruptsenabled(); }
  void maskinterrupts() override {
    if (inner_.interruptsenabled()) from_ = clockseconds(CLOCK_MONOTONIC);
    inner_.maskinterrupts();
  }
  void unmaskinterrupts() override {
    if (!inner_.interruptsenabled()) masked += clockseconds(CLOCK_MONOTONIC) - from_;
    inner_.unmaskinterrupts();
  }
  void spin(std::uint64_t iterations) override { inner_.spin(iterations); }
  double masked = 0;

 private:
  buslink::Platform& inner_;
  double from_ = 0;
};

// A pass's close and reopen on the host-timed bus, with the real-time policy the program
// takes: its length, the processor time it keeps, and how much of that is masked.
void AdapterCloseAndReopenHostTimed(benchmark::State& state) {
  auto machine = std::make_unique<sim::Machine>();
  sim::loadmachine(*machine, sim::demobus(now), sim::DeviceContext{[] { return now; }});
  sim::SimHost host(std::move(machine), {});
  MaskTimer timer(host);
  buslink::startrun(timer);
  findclockbutton();
  timer.masked = 0;
  const double cpu0 = clockseconds(CLOCK_THREAD_CPUTIME_ID);
  const double wall0 = clockseconds(CLOCK_MONOTONIC);
  for (auto _ : state) {
    buslink::keyclose();
    buslink::keyopen();
  }
  const double passes = static_cast<double>(state.iterations());
  const double cpu = (clockseconds(CLOCK_THREAD_CPUTIME_ID) - cpu0) / passes;
  state.counters["pass_ms"] = (clockseconds(CLOCK_MONOTONIC) - wall0) / passes * 1e3;
  state.counters["cpu_ms"] = cpu * 1e3;
  state.counters["masked_ms"] = timer.masked / passes * 1e3;
  state.counters["masked_share"] = timer.masked / passes / cpu;
  state.counters["timing_faults"] = static_cast<double>(host.machine().timingfaults());
}
BENCHMARK(AdapterCloseAndReopenHostTimed)->Iterations(50)->Unit(benchmark::kMillisecond);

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
