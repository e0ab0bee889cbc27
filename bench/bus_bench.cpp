// SPDX-License-Identifier: MIT
// The simulated bus through the whole stack: library, platform, adapter, bus, devices.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "busprobe/busprobe.h"
#include "buslink/buslink.h"
#include "sim/testing/testbus.h"
#include "workload.h"

namespace {

nlohmann::json busofrandom(int count, std::uint32_t seed) {
  nlohmann::json document = sim::emptybus();
  document["ports"].push_back({{"port", 1}, {"devices", bench::romonlydevices(count, seed)}});
  return document;
}

void SlotCycles(benchmark::State& state) {
  sim::testing::TestBus bus(busofrandom(4, 1));
  buslink::portselect(1);
  buslink::keyopen();
  for (auto _ : state) benchmark::DoNotOptimize(buslink::rawbyte(0xFF));
  state.SetItemsProcessed(state.iterations() * 8);
}
BENCHMARK(SlotCycles);

void SurveyOf20Devices(benchmark::State& state) {
  const nlohmann::json document = busofrandom(20, 2);
  std::FILE* sink = std::fopen("/dev/null", "w");
  const char* args[] = {"busprobe"};
  for (auto _ : state) {
    sim::testing::TestBus bus(document);
    busprobe::run(1, args, sink);
  }
  std::fclose(sink);
}
BENCHMARK(SurveyOf20Devices)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
