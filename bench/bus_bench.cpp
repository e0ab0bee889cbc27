// SPDX-License-Identifier: MIT
// The simulated bus through the whole stack: library, platform, adapter, bus, devices.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include <unistd.h>

#include "busprobe/busprobe.h"
#include "zebkit/buslink.h"
#include "sim/filebus.h"
#include "sim/testing/testbus.h"
#include "zebkit/zebkit.h"
#include "workload.h"

namespace {

// Measures the simulated bus at three levels: single slots, a whole busprobe run, and the API's
// survey as the number of buttons grows. The devices come from fixed seeds, so repeated runs meet
// the same population. The first two use an in-process TestBus, while the survey opens a bus file
// that it writes and removes itself.
nlohmann::json busofrandom(int count, std::uint32_t seed) {
  nlohmann::json document = sim::emptybus();
  document["ports"].push_back({{"port", 1}, {"devices", bench::romonlydevices(count, seed)}});
  return document;
}

// Each rawbyte call moves eight bits, one slot per bit, so the items per second are slots, not
// bytes.
void SlotCycles(benchmark::State& state) {
  sim::testing::TestBus bus(busofrandom(4, 1));
  buslink::portselect(1);
  buslink::keyopen();
  for (auto _ : state) benchmark::DoNotOptimize(buslink::rawbyte(0xFF));
  state.SetItemsProcessed(state.iterations() * 8);
}
BENCHMARK(SlotCycles);

// The bus is built anew inside the loop, so its construction counts towards the measured time.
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

// The API's survey of one port holding many buttons: its time should grow with their number.
void ApiSurvey(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::mt19937 random(3);
  nlohmann::json devices = nlohmann::json::array();
  for (int i = 0; i < count; ++i) {
    buslink::RomData rom{};
    for (auto& byte : rom) byte = static_cast<std::uint8_t>(random());
    rom[0] = 0x01;  // a family with no model beyond its ROM
    devices.push_back({{"rom", sim::romtext(rom)}});
  }
  nlohmann::json document = sim::emptybus();
  document["ports"].push_back({{"port", 1}, {"devices", devices}});
  const std::string path =
      (std::filesystem::temp_directory_path() / ("bus_bench." + std::to_string(getpid()) + ".json")).string();
  std::ofstream(path) << document.dump();
  {
    // This inner scope destroys the bus before its file is removed.
    zebkit::Bus bus(sim::FileBus::open(path, sim::testing::fixedcalendar()));
    std::size_t found = 0;
    for (auto _ : state) found = bus.session(1).survey().size();
    // Checked once after the loop, on the last survey's count, to keep the comparison out of the
    // timing.
    if (found != static_cast<std::size_t>(count)) state.SkipWithError("the survey did not find every button");
  }
  std::filesystem::remove(path);
  state.SetComplexityN(count);
}
// Runs 512, 1024, 2048, 4096 and 8192 buttons; Complexity() fits the growth from the count given
// to SetComplexityN.
BENCHMARK(ApiSurvey)->RangeMultiplier(2)->Range(512, 8192)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
