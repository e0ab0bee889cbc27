// SPDX-License-Identifier: MIT
// The C++ API's survey and page read on the demo bus, the figures python_bench.py sets the
// Python module's against. ZEBKIT_BENCH_BUS names the bus file (created with the demo bus).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "zebkit/zebkit.h"

namespace {

std::string busform() {
  const char* named = std::getenv("ZEBKIT_BENCH_BUS");
  if (named != nullptr) return std::string("sim:") + named;
  return "sim:" + (std::filesystem::temp_directory_path() / ("api_bench-" + std::to_string(::getpid()) + ".json")).string();
}

const zebkit::Rom memoryrom = zebkit::Rom::parse("0C 01 00 00 00 00 00");

void ApiSurvey(benchmark::State& state) {
  zebkit::Bus bus = zebkit::Bus::open(busform());
  for (auto _ : state) benchmark::DoNotOptimize(bus.survey());
}
BENCHMARK(ApiSurvey)->Unit(benchmark::kMicrosecond);

void ApiReadPage(benchmark::State& state) {
  zebkit::Bus bus = zebkit::Bus::open(busform());
  zebkit::Session session = bus.session(1);
  zebkit::MemoryButton memory(session, memoryrom);
  for (auto _ : state) benchmark::DoNotOptimize(memory.readpage(7));
}
BENCHMARK(ApiReadPage)->Unit(benchmark::kMicrosecond);

// A call that does not reach the bus: what is left in Python is the binding's cost.
void ApiAdapter(benchmark::State& state) {
  zebkit::Bus bus = zebkit::Bus::open(busform());
  zebkit::Session session = bus.session(1);
  for (auto _ : state) benchmark::DoNotOptimize(session.adapter());
}
BENCHMARK(ApiAdapter)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
