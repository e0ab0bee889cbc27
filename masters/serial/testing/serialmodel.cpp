// SPDX-License-Identifier: MIT
// serialmodel: a pseudo-terminal with a bus file's bus behind it, for running the programs on
// ZEB_BUS=serial:PATH without a serial port. Prints the path, then serves until SIGTERM,
// SIGINT or SIGHUP, saving what the buttons change. --latency MS holds the echoes as a
// USB-to-serial chip holds them (each byte at its wire time, passed on when MS ms have
// gone by since the last one or 62 of them fill a packet).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/signalfd.h>
#include <unistd.h>

#include "serialtesting/ptymodel.h"
#include "sim/filebus.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: serialmodel [--port N] [--wrong-echoes P] [--lost-echoes P] [--seed S] [--latency MS] BUSFILE\n");
  return 2;
}

std::int64_t calendar() { return static_cast<std::int64_t>(std::time(nullptr)); }

}  // namespace

int main(int argc, char** argv) {
  int port = 1;
  long latency = 0;
  serialtesting::PtyModel::Faults faults;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasvalue = i + 1 < argc;
    char* end = nullptr;
    if (arg == "--port" && hasvalue) {
      port = static_cast<int>(std::strtol(argv[++i], &end, 10));
      if (*end != '\0' || port < 1 || port > 3) return usage();
    } else if ((arg == "--wrong-echoes" || arg == "--lost-echoes") && hasvalue) {
      const double p = std::strtod(argv[++i], &end);
      if (*end != '\0' || !(p >= 0 && p <= 1)) return usage();
      (arg == "--wrong-echoes" ? faults.wrongechoes : faults.lostechoes) = p;
    } else if (arg == "--latency" && hasvalue) {
      // A USB adapter's latency timer: 1 to 255 ms, 16 by default on the common chips.
      latency = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || latency < 0 || latency > 255) return usage();
    } else if (arg == "--seed" && hasvalue) {
      faults.seed = std::strtoull(argv[++i], &end, 10);
      if (*end != '\0') return usage();
    } else if (path.empty() && !arg.empty() && arg[0] != '-') {
      path = arg;
    } else {
      return usage();
    }
  }
  if (path.empty()) return usage();

  sigset_t ending;
  sigemptyset(&ending);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&ending, s);
  sigprocmask(SIG_BLOCK, &ending, nullptr);
  const int stopfd = signalfd(-1, &ending, SFD_CLOEXEC);
  if (stopfd < 0) {
    std::perror("serialmodel: signalfd");
    return 2;
  }
  try {
    std::unique_ptr<sim::FileBus> file = sim::FileBus::open(path, sim::DeviceContext{calendar});
    sim::Port* wired = file->port(port);
    if (wired == nullptr) {
      std::fprintf(stderr, "serialmodel: %s has no port %d\n", path.c_str(), port);
      return 2;
    }
    sim::FileBus* saving = file.get();
    serialtesting::PtyModel model(wired->bus, faults, [saving] {
      try {
        saving->save();
      } catch (const std::exception& error) {
        std::fprintf(stderr, "serialmodel: %s\n", error.what());
      }
    });
    model.setlatency(std::chrono::milliseconds(latency));
    std::printf("%s\n", model.path().c_str());
    std::fflush(stdout);
    model.serve(stopfd);
    file->close();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "serialmodel: %s\n", error.what());
    return 2;
  }
  return 0;
}
