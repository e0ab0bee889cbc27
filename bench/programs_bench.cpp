// SPDX-License-Identifier: MIT
// The programs as a user runs them, each beside the same program of another build
// when ZEBKIT_BASELINE names that build's bin folder, so both are measured in one run:
//   busprobe over 20 ROM-only buttons, 100 passes;
//   clockview left idle on the memory screen: the share of a core it keeps
//   (virtual-time bus, and this build's host-timed one);
//   the demo survey on the host-timed bus, idle and with every core busy: its
//   timing faults and slots without an answer, from the trace's last lines.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/busfile.h"
#include "workload.h"

namespace {

namespace fs = std::filesystem;

struct Build {
  std::string name;
  fs::path bin;
};

fs::path scratch;  // a folder of our own for bus files and traces

std::string slurp(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writefile(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

double seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}


struct Ran {
  int status = -1;
  double wall = 0;  // seconds
  double cpu = 0;   // user and system seconds of the program
};

// Runs `program` with `args`, ZEB_BUS and ZEB_TRACE as given (empty: unset), standard
// input from /dev/null and standard output thrown away.
Ran runprogram(const fs::path& program, const std::vector<std::string>& args, const std::string& bus,
               const std::string& trace = "") {
  const double start = seconds();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    setenv("ZEB_BUS", bus.c_str(), 1);
    if (trace.empty()) unsetenv("ZEB_TRACE");
    else setenv("ZEB_TRACE", trace.c_str(), 1);
    std::vector<char*> argv;
    const std::string name = program.string();
    argv.push_back(const_cast<char*>(name.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(name.c_str(), argv.data());
    _exit(127);
  }
  Ran ran;
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  ran.wall = seconds() - start;
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  ran.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return ran;
}

std::string romonlybus(int count) {
  nlohmann::json document = sim::emptybus();
  document["ports"].push_back({{"port", 1}, {"adapter", true}, {"devices", bench::romonlydevices(count, 2)}});
  return document.dump();
}

void Busprobe20RomOnly100Passes(benchmark::State& state, const Build& build) {
  const fs::path bus = scratch / (build.name + "-romonly.json");
  const std::string text = romonlybus(20);
  double cpu = 0;
  for (auto _ : state) {
    writefile(bus, text);
    const Ran ran = runprogram(build.bin / "busprobe", {"100"}, "sim:" + bus.string());
    if (ran.status != 0) state.SkipWithError("busprobe failed");
    state.SetIterationTime(ran.wall);
    cpu += ran.cpu;
  }
  state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}

// CPU time the process has had, in seconds, with the scheduler's nanoseconds.
double cputime(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  double ns = 0;
  in >> ns;
  return ns / 1e9;
}

// clockview on the memory screen with no key pressed, in an 80 x 25 pseudo-terminal
// whose output is read and dropped: the share of one core it uses after it settled.
void ClockviewIdle(benchmark::State& state, const Build& build, const std::string& form, double span) {
  const fs::path bus = scratch / (build.name + "-" + form + "-clockview.json");
  double share = 0;
  for (auto _ : state) {
    fs::remove(bus);
    int master = -1;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
      setenv("ZEB_BUS", (form + ":" + bus.string()).c_str(), 1);
      unsetenv("ZEB_TRACE");
      setenv("TERM", "xterm", 1);
      const std::string program = (build.bin / "clockview").string();
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // Reads what the program draws until `until`.
    const auto drain = [&](double until) {
      char buffer[4096];
      for (double now = seconds(); now < until; now = seconds()) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>((until - now) * 1000) + 1) > 0 && read(master, buffer, sizeof buffer) <= 0)
          return;
      }
    };
    drain(seconds() + 3);  // start-up: the bus file, the walk, the first screen
    const double t0 = seconds();
    const double c0 = cputime(pid);
    drain(t0 + span);
    const double c1 = cputime(pid);
    const double t1 = seconds();
    share = (c1 - c0) / (t1 - t0);
    state.SetIterationTime(t1 - t0);
    const char esc = 0x1B;
    (void)!write(master, &esc, 1);
    drain(seconds() + 2);
    int status = 0;
    pid_t ended = 0;
    for (const double until = seconds() + 3; (ended = waitpid(pid, &status, WNOHANG)) == 0 && seconds() < until;)
      usleep(10000);
    if (ended == 0) {
      kill(pid, SIGTERM);
      waitpid(pid, &status, 0);
      state.SkipWithError("clockview did not end on Esc");
    }
    close(master);
  }
  state.counters["core_percent"] = share * 100;
}

// The numbers in front of `what` on the trace's last lines.
double traced(const std::string& trace, const std::string& what) {
  const auto at = trace.rfind(what);
  if (at == std::string::npos) return -1;
  const auto start = trace.find_last_of(' ', at - 2);
  return std::stod(trace.substr(start + 1, at - start - 1));
}

void DemoSurveyHostTimed(benchmark::State& state, const Build& build, bool loaded) {
  const fs::path bus = scratch / (build.name + "-demo.json");
  const fs::path trace = scratch / (build.name + "-demo.trace");
  double faults = 0, unanswered = 0;
  for (auto _ : state) {
    fs::remove(bus);
    std::optional<bench::Load> load;
    if (loaded) load.emplace();
    const Ran ran = runprogram(build.bin / "busprobe", {}, "simhost:" + bus.string(), trace.string());
    load.reset();
    if (ran.status != 0) state.SkipWithError("busprobe failed");
    state.SetIterationTime(ran.wall);
    const std::string text = slurp(trace);
    faults = traced(text, " timing faults");
    unanswered = traced(text, " slot cycles without an answer");
    state.counters["cpu_s"] = ran.cpu;
  }
  state.counters["timing_faults"] = faults;
  state.counters["unanswered_slots"] = unanswered;
}

}  // namespace

int main(int argc, char** argv) {
  scratch = fs::temp_directory_path() / ("programs_bench." + std::to_string(getpid()));
  fs::create_directories(scratch);
  std::vector<Build> builds = {{"this", fs::canonical("/proc/self/exe").parent_path()}};
  if (const char* baseline = std::getenv("ZEBKIT_BASELINE"); baseline != nullptr && baseline[0] != '\0')
    builds.push_back({"baseline", baseline});
  for (const Build& build : builds) {
    if (!fs::exists(build.bin / "busprobe")) {
      std::fprintf(stderr, "programs_bench: no busprobe in %s\n", build.bin.c_str());
      return 2;
    }
  }
  for (const Build& build : builds) {
    benchmark::RegisterBenchmark(("Busprobe20RomOnly100Passes/" + build.name).c_str(),
                                 [build](benchmark::State& s) { Busprobe20RomOnly100Passes(s, build); })
        ->Iterations(5)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  for (const Build& build : builds) {
    benchmark::RegisterBenchmark(("ClockviewIdle/" + build.name + "/sim").c_str(),
                                 [build](benchmark::State& s) { ClockviewIdle(s, build, "sim", 20); })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
  }
  // The host-timed bus is this build's alone.
  const Build& self = builds.front();
  benchmark::RegisterBenchmark("ClockviewIdle/this/simhost",
                               [self](benchmark::State& s) { ClockviewIdle(s, self, "simhost", 20); })
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kSecond);
  for (const bool loaded : {false, true}) {
    benchmark::RegisterBenchmark(loaded ? "DemoSurveyHostTimed/this/loaded" : "DemoSurveyHostTimed/this/idle",
                                 [self, loaded](benchmark::State& s) { DemoSurveyHostTimed(s, self, loaded); })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
  return 0;
}
