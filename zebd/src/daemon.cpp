// SPDX-License-Identifier: MIT
#include "daemon.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "listener.h"
#include "log.h"
#include "server.h"
#include "zebd/socketpath.h"

#ifndef ZEBKIT_VERSION
#define ZEBKIT_VERSION "unknown"
#endif

namespace zebd {

namespace {

const char* const usage = R"(usage: zebd [--foreground] [--socket PATH] [--bus BUS] [--group GROUP]
            [--request-timeout MS] [--max-clients N]

Owns one ZEB bus and serves it to programs on a Unix socket: whole operations run
in turn, button events pushed to subscribers. Clients use it with ZEB_BUS=zebd
or ZEB_BUS=zebd:SOCKET.
  --foreground        stay in the foreground and log to standard error
                      (otherwise zebd leaves the terminal and logs to syslog)
  --socket PATH       listen on PATH (default $XDG_RUNTIME_DIR/zebkit/zebd.sock,
                      as root /run/zebkit/zebd.sock)
  --bus BUS           the bus to serve: sim, sim:PATH, simhost[:PATH], parport,
                      rawio (default ZEB_BUS, else sim)
  --group GROUP       socket mode 0660 with group GROUP instead of 0600
  --request-timeout MS  a request line must end within MS ms (default 10000)
  --max-clients N     serve at most N clients at once (default 64, or fewer
                      where the descriptor limit is low); one more is told so
                      and let go
Under systemd socket activation the socket comes from systemd. SIGTERM, SIGINT
and SIGHUP stop it after the request that runs, with the bus file saved.
'man 8 zebd' tells the protocol.
)";

struct Options {
  bool foreground = false;
  std::optional<std::string> socket;
  std::optional<std::string> bus;
  std::string group;
  std::chrono::milliseconds requesttimeout{10'000};
  std::optional<std::size_t> maxclients;
};

struct UsageError {
  std::string message;
};

Options parse(const std::vector<std::string>& args, bool& help, bool& version) {
  Options options;
  for (std::size_t at = 0; at < args.size(); ++at) {
    const std::string& word = args[at];
    auto value = [&](const std::string& name) -> std::string {
      if (word.size() > name.size() && word.starts_with(name + "=")) return word.substr(name.size() + 1);
      if (at + 1 >= args.size()) throw UsageError{name + " needs a value"};
      return args[++at];
    };
    auto named = [&](const std::string& name) { return word == name || word.starts_with(name + "="); };
    if (word == "--help" || word == "-h") help = true;
    else if (word == "--version") version = true;
    else if (word == "--foreground" || word == "-f") options.foreground = true;
    else if (named("--socket")) options.socket = value("--socket");
    else if (named("--bus")) options.bus = value("--bus");
    else if (named("--group")) options.group = value("--group");
    else if (named("--request-timeout")) {
      const std::string text = value("--request-timeout");
      long ms = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ms);
      if (error != std::errc() || end != text.data() + text.size() || ms < 1 || ms > 3'600'000)
        throw UsageError{"--request-timeout takes 1 to 3600000 ms, not '" + text + "'"};
      options.requesttimeout = std::chrono::milliseconds(ms);
    } else if (named("--max-clients")) {
      const std::string text = value("--max-clients");
      long count = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
      if (error != std::errc() || end != text.data() + text.size() || count < 1 || count > 100'000)
        throw UsageError{"--max-clients takes 1 to 100000, not '" + text + "'"};
      options.maxclients = static_cast<std::size_t>(count);
    } else throw UsageError{"unknown argument '" + word + "'"};
  }
  return options;
}

// Leaves the terminal: a child in a session of its own, with nothing of the shell's open.
void detach() {
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error(std::string("cannot fork: ") + std::strerror(errno));
  if (child > 0) _exit(0);
  setsid();
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0) {
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(null, fd);
    if (null > STDERR_FILENO) close(null);
  }
}

// 64, or fewer where the descriptor limit would not leave room for them and the bus's own.
std::size_t defaultmaxclients() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 64;
  const auto spare = static_cast<std::size_t>(limit.rlim_cur) / 2;
  return std::clamp<std::size_t>(spare, 1, 64);
}

}  // namespace

int daemonmain(const std::vector<std::string>& args) {
  bool help = false, version = false;
  Options options;
  try {
    options = parse(args, help, version);
  } catch (const UsageError& error) {
    std::cerr << "zebd: " << error.message << "\nusage: zebd [--foreground] [--socket PATH] [--bus BUS] [--group GROUP]; "
              << "'zebd --help' tells more\n";
    return 2;
  }
  if (help) {
    std::cout << usage;
    return 0;
  }
  if (version) {
    std::cout << "zebd " << ZEBKIT_VERSION << '\n';
    return 0;
  }

  Log early;
  // --bus= names no bus: refused as zeb refuses it, not taken for the default.
  if (options.bus && options.bus->empty()) {
    std::cerr << "zebd: --bus is empty; name the bus to serve: sim, sim:PATH, simhost, simhost:PATH, parport, rawio "
                 "or serial:DEVICE\n";
    return 2;
  }
  std::string form;
  if (options.bus) {
    form = *options.bus;
  } else {
    const char* environment = std::getenv("ZEB_BUS");
    form = environment != nullptr ? environment : "sim";
  }
  if (form == "zebd" || form.starts_with("zebd:")) {
    early.error("the bus to serve cannot be a zebd server itself (ZEB_BUS=" + form + "); name it with --bus");
    return 2;
  }
  // A signal that comes before the loop is ready waits for it, not the default action.
  sigset_t stopping;
  sigemptyset(&stopping);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stopping, signal);
  sigprocmask(SIG_BLOCK, &stopping, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  Listener listener;
  try {
    if (std::optional<Listener> activated = activatedsocket()) {
      listener = *activated;
    } else {
      std::optional<std::string> path = options.socket;
      if (!path) path = defaultsocketpath();
      if (!path) {
        early.error("no socket: XDG_RUNTIME_DIR is not set; name one with --socket PATH");
        return 2;
      }
      listener = bindsocket(*path, options.group);
    }
  } catch (const std::exception& error) {
    early.error(error.what());
    return 2;
  }

  std::optional<zebkit::Bus> bus;
  try {
    const char* trace = std::getenv("ZEB_TRACE");
    bus.emplace(zebkit::Bus::open(form, {}, trace != nullptr ? trace : ""));
  } catch (const zebkit::Error& error) {
    early.error(error.what());
    close(listener.fd);
    removesocket(listener);
    return 2;
  }

  if (!options.foreground) {
    try {
      detach();
    } catch (const std::exception& error) {
      early.error(error.what());
      return 2;
    }
  }
  Log log(options.foreground ? Log::Sink::standarderror : Log::Sink::syslog);

  int status = 0;
  {
    asio::io_context io;
    Settings settings{options.requesttimeout, std::chrono::milliseconds(100), ZEBKIT_VERSION};
    settings.maxclients = options.maxclients.value_or(defaultmaxclients());
    Server server(io, *bus, listener.fd, log, settings);
    asio::signal_set signals(io, SIGTERM, SIGINT, SIGHUP);
    signals.async_wait([&](const asio::error_code& error, int signal) {
      if (error) return;
      log.info(std::string("stopping on ") + (signal == SIGTERM ? "SIGTERM" : signal == SIGINT ? "SIGINT" : "SIGHUP"));
      server.stop();
      io.stop();
    });
    sigprocmask(SIG_UNBLOCK, &stopping, nullptr);
    server.start();
    log.info("serving " + form + " on " + listener.path + " (protocol " + std::to_string(protocolversion) + ")");
    io.run();
  }
  try {
    const zebkit::SaveLosses losses = bus->close();
    if (!losses.none()) {
      log.error(losses.text());
      status = 3;
    }
  } catch (const std::exception& error) {
    log.error(error.what());
    status = 3;
  }
  removesocket(listener);
  log.info("stopped");
  return status;
}

}  // namespace zebd
