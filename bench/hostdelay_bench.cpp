// SPDX-License-Identifier: MIT
// Real length of the library's delays on the host timing of the hardware
// backends, against their nominal length (2 us a unit), idle and with every
// core busy. Each call is timed on its own; the counters give the spread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

#include "zebkit/buslink.h"
#include "zebkit/buslink/delay.h"
#include "parport/hosttime.h"
#include "parport/realtime.h"
#include "workload.h"

namespace {

// The timing part of the parport and rawio backends, without a port.
class HostOnly final : public buslink::Platform {
 public:
  HostOnly() : timing_(parport::monotonicclock(), parport::loopclock()) {}
  std::uint8_t in(std::uint16_t address) override { return timing_.in(address); }
  void out(std::uint16_t address, std::uint8_t value) override { timing_.out(address, value); }
  bool interruptsenabled() override { return timing_.interruptsenabled(); }
  void maskinterrupts() override { timing_.maskinterrupts(); }
  void unmaskinterrupts() override { timing_.unmaskinterrupts(); }
  void spin(std::uint64_t iterations) override { timing_.spin(iterations); }

 private:
  parport::HostTiming timing_;
};

std::int64_t nanoseconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

enum Mode { idle = 0, loaded = 1, loadednotrealtime = 2 };

template <typename Delay>
void measure(benchmark::State& state, double nominalns, Delay delay) {
  const auto mode = static_cast<Mode>(state.range(0));
  std::optional<bench::Load> load;
  if (mode != idle) load.emplace();  // before the policy, so the workers stay ordinary
  std::optional<parport::RealTime> realtime;
  if (mode != loadednotrealtime) realtime.emplace();

  HostOnly host;
  buslink::startrun(host);
  buslink::calibrate();

  std::vector<double> lengths;
  lengths.reserve(static_cast<std::size_t>(state.max_iterations));
  for (auto _ : state) {
    const std::int64_t start = nanoseconds();
    delay();
    const std::int64_t end = nanoseconds();
    lengths.push_back(static_cast<double>(end - start));
    state.SetIterationTime(static_cast<double>(end - start) * 1e-9);
  }
  std::sort(lengths.begin(), lengths.end());
  const double median = lengths[lengths.size() / 2];
  state.counters["loopcount"] = buslink::loopcount();
  state.counters["realtime"] = realtime && realtime->scheduled() ? 1 : 0;
  state.counters["nominal_us"] = nominalns / 1000;
  state.counters["min_us"] = lengths.front() / 1000;
  state.counters["median_us"] = median / 1000;
  state.counters["max_us"] = lengths.back() / 1000;
  state.counters["min_x"] = lengths.front() / nominalns;
  state.counters["median_x"] = median / nominalns;
  state.counters["below_nominal"] =
      static_cast<double>(std::count_if(lengths.begin(), lengths.end(), [&](double l) { return l < nominalns; }));
}

void BM_DelayUnits4(benchmark::State& state) {
  measure(state, 8'000, [] { buslink::delayunits(4); });
}
void BM_DelayUnits400(benchmark::State& state) {
  measure(state, 800'000, [] { buslink::delayunits(400); });
}
void BM_DelayThousands20(benchmark::State& state) {
  measure(state, 40'000'000, [] { buslink::delaythousands(20); });
}

// The calibration itself, run again and again: how often it lands on the loop
// count the loop cost was chosen for.
void BM_Calibrate(benchmark::State& state) {
  const auto mode = static_cast<Mode>(state.range(0));
  std::optional<bench::Load> load;
  if (mode != idle) load.emplace();
  std::optional<parport::RealTime> realtime;
  if (mode != loadednotrealtime) realtime.emplace();
  HostOnly host;
  buslink::startrun(host);
  std::uint16_t lowest = 0xFFFF, highest = 0;
  double other = 0;
  for (auto _ : state) {
    buslink::calibrate();
    lowest = std::min(lowest, buslink::loopcount());
    highest = std::max(highest, buslink::loopcount());
    if (buslink::loopcount() != 32) ++other;
  }
  state.counters["lowest"] = lowest;
  state.counters["highest"] = highest;
  state.counters["not_32"] = other;
}

// Argument: 0 idle, 1 every core loaded, 2 loaded and without the real-time policy.
BENCHMARK(BM_Calibrate)->DenseRange(0, 2)->Iterations(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DelayUnits4)->DenseRange(0, 2)->Iterations(20000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DelayUnits400)->DenseRange(0, 2)->Iterations(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DelayThousands20)->DenseRange(0, 2)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
