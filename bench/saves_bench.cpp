// SPDX-License-Identifier: MIT
// The bus file's saves as the programs make them: busprobe run as a program on a fresh copy
// of a bus file each time, this build's side by side with another build's when
// ZEBKIT_BASELINE names that build's folder of programs.
//   Memory/N      N blank 64-kbit memory buttons, in memory (/dev/shm): one pass fills and
//                 reads back every page of each, one save per page written
//   DemoOnDisk    the demo bus in ZEBKIT_BENCH_DISK (default: the build folder), where each
//                 fsync reaches the disk; "fsyncs" counts them per pass, by strace
//   Repeat/N      the same passes again over what the first one left (N memory buttons; 0: the
//                 demo bus): the devices' contents do not change
// With strace, "saves" and "save_bytes" count the renames and the bytes the saves wrote in one
// pass, and "bytes_per_save" divides them: the cost of one device write's save as the bus grows.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/busfile.h"
#include "sim/testing/testbus.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Build {
  const char* name;
  std::string busprobe;
};

std::vector<Build> builds() {
  std::vector<Build> found = {{"this", BUSPROBE}};
  if (const char* baseline = std::getenv("ZEBKIT_BASELINE"); baseline != nullptr && baseline[0] != '\0')
    found.push_back({"baseline", std::string(baseline) + "/busprobe"});
  return found;
}

// Runs `program` on the bus file `bus`, its output thrown away; returns its exit status.
int run(const std::vector<std::string>& words, const std::string& bus) {
  std::vector<std::string> environment = {"ZEB_BUS=sim:" + bus, "PATH=/usr/bin:/bin", "TZ=UTC"};
  std::vector<char*> argv, envp;
  for (const auto& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string folderfor(const std::string& base, const std::string& name) {
  const fs::path folder = fs::path(base) / ("zebkit-saves-bench-" + std::to_string(getpid()) + "-" + name);
  fs::create_directories(folder);
  return folder.string();
}

// Runs busprobe on a fresh copy of the bus file `text` as each iteration; the copy is not timed.
void passesfrom(benchmark::State& state, const Build& build, const std::string& text, const std::string& folder) {
  const std::string bus = folder + "/bus.json";
  for (auto _ : state) {
    state.PauseTiming();
    std::ofstream(bus, std::ios::trunc) << text;
    state.ResumeTiming();
    if (run({build.busprobe}, bus) != 0) {
      state.SkipWithError((build.busprobe + " failed").c_str());
      break;
    }
  }
}

void passes(benchmark::State& state, const Build& build, const nlohmann::json& document, const std::string& folder) {
  passesfrom(state, build, document.dump(2) + "\n", folder);
}

nlohmann::json memorybus(int count) {
  nlohmann::json devices = nlohmann::json::array();
  for (int i = 0; i < count; ++i) {
    buslink::RomData rom{0x0C, static_cast<std::uint8_t>(i + 1)};
    devices.push_back({{"rom", sim::romtext(rom).substr(0, 20)}});
  }
  nlohmann::json document = sim::emptybus();
  document["ports"].push_back({{"port", 1}, {"devices", devices}});
  return document;
}

// Renames and bytes written by writev (the saves' one way to write) in one pass, by strace.
void countsaves(benchmark::State& state, const Build& build, const std::string& text, const std::string& folder) {
  if (!fs::exists("/usr/bin/strace")) return;
  const std::string bus = folder + "/bus.json", log = folder + "/strace.log";
  std::ofstream(bus, std::ios::trunc) << text;
  if (run({"/usr/bin/strace", "-f", "-qq", "-e", "trace=rename,renameat,renameat2,writev", "-o", log, build.busprobe}, bus) != 0)
    return;
  std::ifstream lines(log);
  double saves = 0, bytes = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("rename") != std::string::npos) ++saves;
    const std::size_t equals = line.rfind(" = ");
    if (line.find("writev(") != std::string::npos && equals != std::string::npos) bytes += std::atof(line.c_str() + equals + 3);
  }
  state.counters["saves"] = saves;
  state.counters["save_bytes"] = bytes;
  state.counters["bytes_per_save"] = saves > 0 ? bytes / saves : 0;
}

std::string shmfolder(const std::string& name) {
  return folderfor(fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string(), name);
}

void Memory(benchmark::State& state, Build build) {
  const int count = static_cast<int>(state.range(0));
  const std::string folder = shmfolder(std::string(build.name) + std::to_string(count));
  passes(state, build, memorybus(count), folder);
  countsaves(state, build, memorybus(count).dump(2) + "\n", folder);
  fs::remove_all(folder);
}

// What one pass of busprobe leaves of `document`, for passes that change nothing.
std::string afterpass(const Build& build, const nlohmann::json& document, const std::string& folder) {
  const std::string bus = folder + "/bus.json";
  std::ofstream(bus, std::ios::trunc) << document.dump(2) << "\n";
  if (run({build.busprobe}, bus) != 0) return {};
  std::stringstream text;
  text << std::ifstream(bus).rdbuf();
  return text.str();
}

void Repeat(benchmark::State& state, Build build) {
  const int count = static_cast<int>(state.range(0));
  const std::string folder = shmfolder(std::string(build.name) + "repeat" + std::to_string(count));
  const std::string text =
      afterpass(build, count == 0 ? sim::demobus(sim::testing::teststart) : memorybus(count), folder);
  passesfrom(state, build, text, folder);
  countsaves(state, build, text, folder);
  fs::remove_all(folder);
}

// fsync and fdatasync calls of one pass, seen by strace; -1 without strace.
double fsyncs(const Build& build, const nlohmann::json& document, const std::string& folder) {
  const std::string bus = folder + "/bus.json", log = folder + "/strace.log";
  std::ofstream(bus, std::ios::trunc) << document.dump(2) << "\n";
  if (run({"/usr/bin/strace", "-f", "-qq", "-e", "trace=fsync,fdatasync", "-o", log, build.busprobe}, bus) != 0) return -1;
  std::ifstream lines(log);
  double count = 0;
  for (std::string line; std::getline(lines, line);) count += line.find("sync(") != std::string::npos;
  return count;
}

void DemoOnDisk(benchmark::State& state, Build build) {
  const char* disk = std::getenv("ZEBKIT_BENCH_DISK");
  const std::string folder = folderfor(disk != nullptr && disk[0] != '\0' ? disk : BUILDFOLDER, build.name);
  const nlohmann::json demo = sim::demobus(sim::testing::teststart);
  passes(state, build, demo, folder);
  if (fs::exists("/usr/bin/strace")) state.counters["fsyncs"] = fsyncs(build, demo, folder);
  fs::remove_all(folder);
}

const int registered = [] {
  for (const Build& build : builds()) {
    benchmark::RegisterBenchmark((std::string("Memory/") + build.name).c_str(), Memory, build)
        ->Arg(1)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark((std::string("Repeat/") + build.name).c_str(), Repeat, build)
        ->Arg(0)->Arg(1)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark((std::string("DemoOnDisk/") + build.name).c_str(), DemoOnDisk, build)
        ->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);
  }
  return 0;
}();

}  // namespace

BENCHMARK_MAIN();
