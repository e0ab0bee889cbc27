// SPDX-License-Identifier: MIT
// Memory and watching on the host-timed simulated bus, against their floor: the slots an
// operation needs times the host time of one slot cycle at its speed, measured here.
//   SlotCycle: that host time, at normal and at overdrive speed.
//   RangeRead8KiB: a whole 64-kbit memory with one read command; PageLoop1KiB 32 pages
//   one by one, as a caller of the page calls reads them.
//   ZebReadPage: `zeb read ROM PAGE` with a full ROM, this build's and, with
//   ZEBKIT_BASELINE=BIN, the build's in BIN, against the adapter's open plus the page's
//   floor, and against that with the close a session ends with, which every run pays.
//   WatchReaction, WatchReactionAnyTime: from a button's arrival on the bus to its event
//   out of a Watcher.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>

#include <nlohmann/json.hpp>

#include "zebkit/buslink/link.h"
#include "sim/busfile.h"
#include "sim/filebus.h"
#include "sim/simhost.h"
#include "zebkit/zebkit.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const zebkit::Rom memoryrom = zebkit::Rom::parse("0C 01 00 00 00 00 00 32");

fs::path scratch() {
  static const fs::path folder = [] {
    const fs::path made = fs::temp_directory_path() / ("ranges-bench-" + std::to_string(getpid()));
    fs::create_directories(made);
    return made;
  }();
  return folder;
}

fs::path demofile(const std::string& name, const nlohmann::json& document = sim::demobus(1798675200)) {
  const fs::path path = scratch() / name;
  std::ofstream(path) << document.dump(2);
  return path;
}

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The host time of one slot cycle at each speed, measured once per run.
struct SlotTimes {
  double normal = 0;
  double overdrive = 0;
  double open = 0;        // a fresh link's first adapter open, calibration included
  double close = 0;       // the programs' close
  double quickclose = 0;  // the close a session ends with
};

SlotTimes& slottimes() {
  static SlotTimes times = [] {
    SlotTimes measured;
    const fs::path path = demofile("slots.json");
    sim::SimHost host(sim::FileBus::open(path.string(), sim::DeviceContext{}), sim::SimHost::Setup{});
    buslink::Link link(host);
    buslink::Port& port = *link.port(1);
    const auto start = Clock::now();
    (void)port.open();
    measured.open = since(start);
    constexpr int bytes = 2048;
    for (const buslink::Speed speed : {buslink::Speed::normal, buslink::Speed::overdrive}) {
      (void)port.setspeed(speed);
      const auto begin = Clock::now();
      for (int i = 0; i < bytes; ++i) (void)port.byteslot(0xFF);
      (speed == buslink::Speed::normal ? measured.normal : measured.overdrive) = since(begin) / (8.0 * bytes);
    }
    (void)port.setspeed(buslink::Speed::normal);
    auto closing = Clock::now();
    (void)port.close();
    measured.close = since(closing);
    (void)port.open();
    closing = Clock::now();
    (void)port.quickclose();
    measured.quickclose = since(closing);
    return measured;
  }();
  return times;
}

// A select by ROM match: a reset and 72 slots; counted as slots, the reset as ten.
constexpr double selectslots = 72 + 10;

void SlotCycle(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(slottimes());
  state.counters["normal_us"] = slottimes().normal * 1e6;
  state.counters["overdrive_us"] = slottimes().overdrive * 1e6;
  state.counters["open_ms"] = slottimes().open * 1e3;
  state.counters["close_ms"] = slottimes().close * 1e3;
  state.counters["quickclose_ms"] = slottimes().quickclose * 1e3;
}

template <typename Read>
void ReadBytes(benchmark::State& state, double bytes, Read read) {
  const fs::path path = demofile("read8k.json");
  zebkit::Bus bus = zebkit::Bus::open("simhost:" + path.string());
  zebkit::Session session = bus.session(1);
  zebkit::MemoryButton memory(session, memoryrom);
  double total = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    try {
      read(memory);
    } catch (const zebkit::Error& error) {
      // The host-timed bus can miss a slot when the process is stopped in the middle of one.
      state.SkipWithError(error.what());
      break;
    }
    const double took = since(start);
    state.SetIterationTime(took);
    total += took;
  }
  const double floor = (bytes * 8 + 24 + selectslots) * slottimes().overdrive;
  state.counters["floor_ms"] = floor * 1e3;
  state.counters["x_floor"] = total / static_cast<double>(state.iterations()) / floor;
}

void RangeRead8KiB(benchmark::State& state) {
  ReadBytes(state, 8192, [](zebkit::MemoryButton& memory) { benchmark::DoNotOptimize(memory.read(0, 8192)); });
}

// 32 pages, not 256: a page loop of the whole memory runs so long on a busy host that a
// missed slot ends it more often than not. Its ratio to the floor is the same per page.
void PageLoop1KiB(benchmark::State& state) {
  ReadBytes(state, 1024, [](zebkit::MemoryButton& memory) {
    for (int page = 0; page < 32; ++page) {
      // A page that met a missed slot is read again, as a caller would.
      for (int attempt = 0;; ++attempt) {
        try {
          benchmark::DoNotOptimize(memory.readpage(page));
          break;
        } catch (const zebkit::Error&) {
          if (attempt == 3) throw;
        }
      }
    }
  });
}

// What `zeb read` does, step by step in process: where its time goes.
void ReadPageSteps(benchmark::State& state) {
  const fs::path path = demofile("steps.json");
  double opening = 0, finding = 0, reading = 0, closing = 0;
  for (auto _ : state) {
    const double before = opening + finding + reading + closing;
    zebkit::Bus bus = zebkit::Bus::open("simhost:" + path.string());
    auto start = Clock::now();
    std::optional<zebkit::Session> session = bus.session(1);
    opening += since(start);
    start = Clock::now();
    benchmark::DoNotOptimize(session->present(memoryrom));
    finding += since(start);
    start = Clock::now();
    benchmark::DoNotOptimize(zebkit::MemoryButton(*session, memoryrom).read(160, 32));
    reading += since(start);
    start = Clock::now();
    session.reset();
    closing += since(start);
    state.SetIterationTime(opening + finding + reading + closing - before);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["open_ms"] = opening / n * 1e3;
  state.counters["find_ms"] = finding / n * 1e3;
  state.counters["read_ms"] = reading / n * 1e3;
  state.counters["close_ms"] = closing / n * 1e3;
}

// Runs a program with ZEB_BUS, its output thrown away; the seconds it took.
double runzeb(const fs::path& zeb, const std::vector<std::string>& args, const std::string& bus, int& status) {
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (freopen("/dev/null", "w", stdout) == nullptr) _exit(126);
    setenv("ZEB_BUS", bus.c_str(), 1);
    unsetenv("ZEB_TRACE");
    std::vector<char*> argv{const_cast<char*>("zeb")};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(zeb.c_str(), argv.data());
    _exit(127);
  }
  int raw = 0;
  waitpid(pid, &raw, 0);
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return since(start);
}

void ZebReadPage(benchmark::State& state, const fs::path& zeb) {
  const fs::path path = demofile("zebread-" + std::to_string(state.range(0)) + ".json");
  double total = 0;
  for (auto _ : state) {
    int status = 0;
    const double took = runzeb(zeb, {"read", "0C01000000000032", "5"}, "simhost:" + path.string(), status);
    state.SetIterationTime(took);
    total += took;
    if (status != 0) state.SkipWithError("zeb read failed");
  }
  const double floor = slottimes().open + (32.0 * 8 + 24 + selectslots) * slottimes().overdrive;
  state.counters["floor_ms"] = floor * 1e3;
  state.counters["x_floor"] = total / static_cast<double>(state.iterations()) / floor;
  state.counters["x_floor_close"] =
      total / static_cast<double>(state.iterations()) / (floor + slottimes().quickclose);
}

// The demo bus on port 1 and a button that arrives later, each iteration one arrival,
// its time from the arrival to its event out of a Watcher:
//   WatchReaction: a random number of slots in, from the slot it came back in. A button
//   can come back only while the watcher searches, never in its pause.
//   WatchReactionAnyTime: at a random moment of the host's clock, as a hand puts it on,
//   in the pause as well; the bus meets it at its next slot.
void watchreactions(benchmark::State& state, bool anytime) {
  std::mt19937 random(7);
  std::vector<double> reactions;
  for (auto _ : state) {
    nlohmann::json document = sim::demobus(1798675200);
    const auto back = std::uniform_int_distribution<int>(2000, 12000)(random);
    nlohmann::json late = {{"rom", "10 77 00 00 00 00 01"}};
    if (!anytime) late["faults"] = {{"leave_after", 0}, {"back_after", back}};
    document["ports"][0]["devices"].push_back(late);
    const fs::path path = demofile("watch.json", document);
    std::unique_ptr<sim::FileBus> file = sim::FileBus::open(path.string(), sim::DeviceContext{});
    sim::Bus& wire = file->port(1)->bus;
    sim::Device* button = nullptr;
    for (const auto& device : wire.devices())
      if (device->rom()[0] == 0x10) button = device.get();
    std::atomic<std::int64_t> arrived{0};  // steady-clock nanoseconds of its arrival
    const std::int64_t puton =
        (Clock::now() + std::chrono::milliseconds(std::uniform_int_distribution<int>(300, 1500)(random)))
            .time_since_epoch()
            .count();
    bool gone = false;
    if (anytime) {
      button->setattached(false);
      wire.setlistener([&](const sim::Bus::Slot&) {
        if (arrived == 0 && Clock::now().time_since_epoch().count() >= puton) {
          button->setattached(true);
          arrived = puton;
        }
      });
    } else {
      wire.setlistener([&](const sim::Bus::Slot&) {
        if (!button->attached()) gone = true;
        else if (gone && arrived == 0) arrived = Clock::now().time_since_epoch().count();
      });
    }
    zebkit::Bus bus(std::make_unique<sim::SimHost>(std::move(file), sim::SimHost::Setup{}));
    zebkit::WatchOptions options;
    options.port = 1;
    zebkit::Watcher watcher(bus, options);
    double reaction = -1;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
      const auto event = watcher.wait(std::chrono::milliseconds(100));
      if (!event || event->rom.family() != 0x10) continue;
      reaction = (Clock::now().time_since_epoch().count() - arrived.load()) / 1e9;
      break;
    }
    watcher.stop();
    if (reaction < 0) {
      state.SkipWithError("the button never arrived");
      break;
    }
    state.SetIterationTime(reaction);
    reactions.push_back(reaction);
  }
  if (reactions.empty()) return;
  std::sort(reactions.begin(), reactions.end());
  state.counters["median_ms"] = reactions[reactions.size() / 2] * 1e3;
  state.counters["max_ms"] = reactions.back() * 1e3;
}

void WatchReaction(benchmark::State& state) { watchreactions(state, false); }
void WatchReactionAnyTime(benchmark::State& state) { watchreactions(state, true); }

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("SlotCycle", SlotCycle)->Iterations(1);
  benchmark::RegisterBenchmark("RangeRead8KiB", RangeRead8KiB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("PageLoop1KiB", PageLoop1KiB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("ReadPageSteps", ReadPageSteps)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
  const fs::path here = fs::path(ZEB_BINARY);
  benchmark::RegisterBenchmark("ZebReadPage/this", ZebReadPage, here)
      ->Arg(0)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
  if (const char* baseline = std::getenv("ZEBKIT_BASELINE"))
    benchmark::RegisterBenchmark("ZebReadPage/baseline", ZebReadPage, fs::path(baseline) / "zeb")
        ->Arg(1)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("WatchReaction", WatchReaction)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("WatchReactionAnyTime", WatchReactionAnyTime)
      ->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(scratch());
}
