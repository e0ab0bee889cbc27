// SPDX-License-Identifier: MIT
// One-page reads through the bus server against the same read in process, and the
// server's own cost of a request that does no bus work (socket, parse, turn, reply).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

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
  Server() : folder_(scratch("served")), socket_((folder_ / "zebd.sock").string()) {
    const std::string bus = "sim:" + (folder_ / "bus.json").string();
    pid_ = fork();
    if (pid_ == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDERR_FILENO);
      execl(ZEBD_BINARY, ZEBD_BINARY, "--foreground", "--socket", socket_.c_str(), "--bus", bus.c_str(), nullptr);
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

}  // namespace

BENCHMARK_MAIN();
