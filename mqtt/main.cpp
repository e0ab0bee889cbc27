// SPDX-License-Identifier: MIT
// zeb-mqtt: publishes the bus's buttons, their comings and goings and their clocks to an
// MQTT broker, with Home Assistant discovery; requests from the broker only when asked to.
#include <poll.h>
#include <signal.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <iostream>
#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "bridge.h"
#include "client.h"
#include "settings.h"
#include "tools/service.h"

#ifndef ZEBKIT_VERSION
#define ZEBKIT_VERSION "unknown"
#endif

namespace {

using namespace std::chrono;

const char* const help = R"(usage: zeb-mqtt --url mqtt://HOST[:PORT] [OPTIONS]

Publishes the buttons of the ZEB bus to an MQTT broker: each arrival and leaving,
each button's presence and each clock button's time, with Home Assistant discovery.

  --url URL             mqtt://HOST[:PORT] or mqtts://HOST[:PORT] (TLS)
  --bus FORM            the bus, as ZEB_BUS takes it (default: ZEB_BUS's)
  --prefix PREFIX       topic prefix (default zebkit)
  --node NAME           this reader's name (default the host name)
  --credentials FILE    user name on line 1, password on line 2; mode 600
  --cafile FILE         certificate authorities for mqtts:// (default the system's)
  --commands            accept clock and page requests on PREFIX/NODE/command
  --forget-after SECS   remove a gone button's discovery after this (default 86400)
  --clock-interval SECS read and publish clocks this often (default 60)
  --queue EVENTS        events kept while the broker is away (default 1000)
  --config FILE         "key = value" lines with the options' names as keys
)";

// Readable once a signal asks the service to stop.
int stopping = -1;

// Whole seconds from the host: system_clock's 64-bit nanoseconds wrap past 2262.
sys_seconds now() { return sys_seconds(seconds(std::time(nullptr))); }

int run(const mqtt::Settings& settings) {
  zebkit::Bus bus = settings.bus.empty() ? zebkit::Bus::open() : zebkit::Bus::open(settings.bus);
  const mqtt::Topics topics(settings.prefix, settings.node);
  mqtt::Client client(settings, "zeb-mqtt-" + settings.node, topics.availability(), "offline");
  mqtt::Bridge bridge(settings, client, bus);
  std::vector<std::string> subscriptions = {mqtt::homeassistantstatus};
  if (settings.commands) subscriptions.push_back(topics.commands());
  client.start(subscriptions);
  std::cerr << "zeb-mqtt: publishing to " << settings.broker.host << ":" << settings.broker.port << " as "
            << settings.prefix << "/" << settings.node << (settings.commands ? ", taking requests" : "") << '\n';

  // What the watcher hears of a bus server, from its thread; a byte in the pipe wakes the loop.
  std::mutex serverlock;
  std::vector<std::pair<bool, std::string>> servernews;
  int serverpipe[2] = {-1, -1};
  if (pipe2(serverpipe, O_CLOEXEC | O_NONBLOCK) != 0) throw zebkit::Error(zebkit::ErrorKind::busunavailable, "cannot make a pipe");
  zebkit::WatchOptions options;
  options.onserver = [&](bool available, const std::string& message) {
    const std::lock_guard guard(serverlock);
    servernews.emplace_back(available, message);
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(serverpipe[1], &byte, 1);
  };
  {
    // Ended before the bus closes, which it must not outlive.
    zebkit::Watcher watcher(bus, options);
    for (;;) {
      {
        char drained[64];
        while (read(serverpipe[0], drained, sizeof drained) > 0) {
        }
        const std::lock_guard guard(serverlock);
        for (const auto& [available, message] : servernews) {
          std::cerr << "zeb-mqtt: " << message << std::endl;
          bridge.onserver(available);
        }
        servernews.clear();
      }
      while (const std::optional<zebkit::Event> event = watcher.next())
        bridge.onevent(floor<seconds>(event->time), event->port, event->rom,
                       event->kind == zebkit::Event::Kind::arrived);
      for (const mqtt::Inbound& inbound : client.take()) bridge.oninbound(inbound, now());
      bridge.tick(now());
      // An error that ended the watching came out of next() above.
      if (watcher.stopped()) break;
      // Until the next event, message or due clock reading, whichever comes first.
      const auto due = std::clamp<seconds>(bridge.nextdue() - now(), seconds(0), seconds(60));
      const int timeout = static_cast<int>(duration_cast<milliseconds>(due).count());
      pollfd waits[4] = {{stopping, POLLIN, 0}, {client.descriptor(), POLLIN, 0}, {watcher.fd(), POLLIN, 0},
                         {serverpipe[0], POLLIN, 0}};
      if (poll(waits, 4, timeout) > 0 && (waits[0].revents & POLLIN)) break;
    }
  }
  close(serverpipe[0]);
  close(serverpipe[1]);
  client.stop(topics.availability(), "offline");
  const zebkit::SaveLosses losses = bus.close();
  if (!losses.none()) {
    std::cerr << "zeb-mqtt: " << losses.text() << '\n';
    return 3;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (const auto answered = tools::answerhelp(arguments, "zeb-mqtt", help, std::cout)) return *answered;
  stopping = tools::stopsignals();
  if (stopping < 0) return 2;
  try {
    return run(mqtt::parsesettings(arguments));
  } catch (const mqtt::SettingsError& error) {
    std::cerr << "zeb-mqtt: " << error.what() << '\n';
    return 2;
  } catch (const zebkit::Error& error) {
    std::cerr << "zeb-mqtt: " << error.what() << '\n';
    return error.kind() == zebkit::ErrorKind::busunavailable ? 2 : 1;
  }
}
