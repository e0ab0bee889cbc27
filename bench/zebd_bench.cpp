// SPDX-License-Identifier: MIT
// One-page reads through the bus server against the same read in process, and the
// server's own cost of a request that does no bus work (socket, parse, turn, reply).
// zeb's commands on a served bus against the bus file used directly (sim and simhost), and
// a subscriber's arrival and leaving latency with other watchers on the served bus or none.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>
#include <spawn.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "sim/busfile.h"
#include "zebd/client.h"
#include "zebkit/zebkit.h"

namespace {

const zebkit::Rom memory = zebkit::Rom::parse("0C 01 00 00 00 00 00 32");

std::filesystem::path scratch(const std::string& name) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("zebd-bench-" + name + "-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "bus.json") << sim::demobus(1798675200).dump(2);
  return folder;
}

// A server of the benchmark's own, stopped when it ends.
class Server {
 public:
  explicit Server(const std::string& kind = "sim", const std::string& zebd = ZEBD_BINARY)
      : folder_(scratch("served")), socket_((folder_ / "zebd.sock").string()) {
    const std::string bus = kind + ":" + (folder_ / "bus.json").string();
    pid_ = fork();
    if (pid_ == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDERR_FILENO);
      execl(zebd.c_str(), zebd.c_str(), "--foreground", "--socket", socket_.c_str(), "--bus", bus.c_str(), nullptr);
      _exit(127);
    }
    for (int tries = 0; tries < 2000 && !std::filesystem::exists(socket_); ++tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~Server() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    std::filesystem::remove_all(folder_);
  }
  zebd::Client connect() const { return zebd::Client::connect(socket_); }
  const std::string& socket() const { return socket_; }

 private:
  std::filesystem::path folder_;
  std::string socket_;
  pid_t pid_;
};

void PageReadInProcess(benchmark::State& state) {
  const std::filesystem::path folder = scratch("inprocess");
  {
    zebkit::Bus bus = zebkit::Bus::open("sim:" + (folder / "bus.json").string());
    for (auto _ : state) {
      // A session per read, as the server opens one per request.
      zebkit::Session session = bus.session(1);
      benchmark::DoNotOptimize(zebkit::MemoryButton(session, memory).readpage(5));
    }
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(PageReadInProcess)->Unit(benchmark::kMicrosecond);

void PageReadThroughServer(benchmark::State& state) {
  Server server;
  zebd::Client client = server.connect();
  const nlohmann::json request = {{"op", "read"}, {"rom", memory.text()}, {"port", 1}, {"page", 5}};
  for (auto _ : state) benchmark::DoNotOptimize(client.call(request));
}
BENCHMARK(PageReadThroughServer)->Unit(benchmark::kMicrosecond);

// A request that touches no bus: what the server and the socket cost by themselves.
void RequestWithoutBusWork(benchmark::State& state) {
  Server server;
  zebd::Client client = server.connect();
  const nlohmann::json request = {{"op", "unsubscribe"}};
  for (auto _ : state) benchmark::DoNotOptimize(client.call(request));
}
BENCHMARK(RequestWithoutBusWork)->Unit(benchmark::kMicrosecond);

extern "C" char** environ;

// Runs `args` with ZEB_BUS=`bus`, its output to /dev/null; returns its pid.
pid_t start(const std::vector<std::string>& args, const std::string& bus) {
  std::vector<std::string> environment = {"ZEB_BUS=" + bus, "PATH=/usr/bin:/bin"};
  if (const char* home = std::getenv("HOME")) environment.push_back(std::string("HOME=") + home);
  std::vector<char*> argv, envp;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int finish(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// zeb COMMAND as a user runs it: on the bus file itself, or on the same bus served. With
// `baseline`, that build's bin/zeb and bin/zebd (ZEBKIT_BASELINE=BUILD) instead of this one's.
void ZebCommand(benchmark::State& state, const std::string& kind, bool served, std::vector<std::string> words,
                const std::string& baseline = {}) {
  std::optional<Server> server;
  const std::filesystem::path folder = scratch("zeb");
  std::string bus = kind + ":" + (folder / "bus.json").string();
  if (served) {
    server.emplace(kind, baseline.empty() ? std::string(ZEBD_BINARY) : baseline + "/bin/zebd");
    bus = "zebd:" + server->socket();
  }
  words.insert(words.begin(), baseline.empty() ? std::string(ZEB_BINARY) : baseline + "/bin/zeb");
  for (auto _ : state)
    if (finish(start(words, bus)) != 0) state.SkipWithError("zeb failed");
  std::filesystem::remove_all(folder);
}

void registercommands() {
  const std::pair<const char*, std::vector<std::string>> commands[] = {
      {"dump8KiB", {"dump", "0C", "--hex"}},
      {"readpageprefix", {"read", "0C", "3"}},
      {"list", {"list"}},
  };
  for (const std::string kind : {"sim", "simhost"})
    for (const auto& [name, words] : commands)
      for (const bool served : {false, true})
        benchmark::RegisterBenchmark(("Zeb/" + kind + "/" + name + (served ? "/served" : "/direct")).c_str(),
                                     [kind, served, words = words](benchmark::State& state) {
                                       ZebCommand(state, kind, served, words);
                                     })
            ->Unit(benchmark::kMillisecond)
            ->MeasureProcessCPUTime()
            ->UseRealTime();
  // The same through a server of the build before the whole operations, for the ratio.
  if (const char* baseline = std::getenv("ZEBKIT_BASELINE"))
    for (const auto& [name, words] : commands)
      benchmark::RegisterBenchmark(("Zeb/sim/" + std::string(name) + "/served/baseline").c_str(),
                                   [words = words, base = std::string(baseline)](benchmark::State& state) {
                                     ZebCommand(state, "sim", true, words, base);
                                   })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
}

// A subscriber's wait from a zebsim edit through the server to its arrived (or left)
// event, with `others` watching the served bus besides: none, or zeb-mqtt and two zeb watch.
void SubscriberLatency(benchmark::State& state, bool others, bool leaving) {
  Server server;
  std::vector<pid_t> watchers;
  std::optional<pid_t> broker;
  const std::string bus = "zebd:" + server.socket();
  if (others) {
    const std::string port = std::to_string(20000 + getpid() % 20000);
    broker = start({"/usr/sbin/mosquitto", "-p", port}, bus);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    watchers.push_back(start({ZEBMQTT_BINARY, "--url", "mqtt://127.0.0.1:" + port}, bus));
    watchers.push_back(start({ZEB_BINARY, "watch"}, bus));
    watchers.push_back(start({ZEB_BINARY, "watch"}, bus));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  zebd::Client subscriber = server.connect();
  subscriber.call({{"op", "subscribe"}});
  zebd::Client editor = server.connect();
  while (subscriber.nextevent(std::chrono::milliseconds(300))) {
  }
  const nlohmann::json add = {{"op", "zebsim"}, {"args", {"add", "1", "KT6241", "00 00 00 00 00 07"}}};
  const nlohmann::json remove = {{"op", "zebsim"}, {"args", {"remove", "84"}}};
  auto waitfor = [&](const char* kind) {
    for (;;) {
      const auto event = subscriber.nextevent(std::chrono::seconds(20));
      if (!event) return false;
      if ((*event)["event"] == kind) return true;
    }
  };
  for (auto _ : state) {
    if (leaving) {
      state.PauseTiming();
      editor.call(add);
      waitfor("arrived");
      state.ResumeTiming();
      editor.call(remove);
      if (!waitfor("left")) {
        state.SkipWithError("no leaving");
        break;
      }
    } else {
      editor.call(add);
      if (!waitfor("arrived")) {
        state.SkipWithError("no arrival");
        break;
      }
      state.PauseTiming();
      editor.call(remove);
      waitfor("left");
      state.ResumeTiming();
    }
  }
  for (const pid_t pid : watchers) {
    kill(pid, SIGTERM);
    finish(pid);
  }
  if (broker) {
    kill(*broker, SIGTERM);
    finish(*broker);
  }
}

void registerlatency() {
  for (const bool leaving : {false, true})
    for (const bool others : {false, true})
      benchmark::RegisterBenchmark((std::string("SubscriberLatency/") + (leaving ? "left" : "arrived") +
                                    (others ? "/mqttandtwowatches" : "/alone"))
                                       .c_str(),
                                   [others, leaving](benchmark::State& state) { SubscriberLatency(state, others, leaving); })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->Iterations(10);
}

}  // namespace

int main(int argc, char** argv) {
  registercommands();
  registerlatency();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
