// SPDX-License-Identifier: MIT
// What the broker adds to an event: from its publish by zeb-mqtt's client to its arrival at
// a subscriber, through a real mosquitto on 127.0.0.1, one QoS 1 message at a time (as
// events come). Beside it the same hop without TCP_NODELAY, to show what the option buys.
#include <mosquitto.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <benchmark/benchmark.h>

#include "client.h"
#include "loopback.h"

namespace {

// One broker for the whole run.
struct Broker {
  Broker() : port(mqtttest::freeport()) {
    const auto config = std::filesystem::temp_directory_path() / ("mqtt-bench-" + std::to_string(getpid()) + ".conf");
    std::ofstream(config) << "listener " << port << " 127.0.0.1\nallow_anonymous true\npersistence false\nlog_dest none\n";
    pid = fork();
    if (pid == 0) {
      execlp("mosquitto", "mosquitto", "-c", config.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::filesystem::remove(config);
  }
  ~Broker() {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  int port;
  pid_t pid;
};

Broker& broker() {
  static Broker instance;
  return instance;
}

// Counts what arrives on the topic and wakes whoever waits for the count.
struct Receiver {
  explicit Receiver(const char* topic) {
    mosquitto_lib_init();
    handle = mosquitto_new(nullptr, true, this);
    mosquitto_int_option(handle, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_message_callback_set(handle, [](mosquitto*, void* self, const mosquitto_message*) {
      auto& receiver = *static_cast<Receiver*>(self);
      std::lock_guard lock(receiver.mutex);
      ++receiver.count;
      receiver.arrived.notify_all();
    });
    mosquitto_connect(handle, "127.0.0.1", broker().port, 30);
    mosquitto_subscribe(handle, nullptr, topic, 1);
    mosquitto_loop_start(handle);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ~Receiver() {
    mosquitto_disconnect(handle);
    mosquitto_loop_stop(handle, true);
    mosquitto_destroy(handle);
  }
  void waitfor(long wanted) {
    std::unique_lock lock(mutex);
    arrived.wait(lock, [&] { return count >= wanted; });
  }
  mosquitto* handle;
  std::mutex mutex;
  std::condition_variable arrived;
  long count = 0;
};

void BM_EventHopWithTheBridgesClient(benchmark::State& state) {
  Receiver receiver("bench/event");
  mqtt::Settings settings;
  settings.broker = mqtt::parseurl("mqtt://127.0.0.1:" + std::to_string(broker().port));
  mqtt::Client client(settings, "mqtt-bench-client", "bench/availability", "offline");
  client.start({});
  while (!client.connected()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  long sent = 0;
  for (auto _ : state) {
    client.publish("bench/event", R"({"event":"arrived"})", 1, false);
    receiver.waitfor(++sent);
  }
}
BENCHMARK(BM_EventHopWithTheBridgesClient)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(2);

// The same with a plain client that leaves Nagle's algorithm on.
void BM_EventHopWithoutNoDelay(benchmark::State& state) {
  Receiver receiver("bench/plain");
  mosquitto* handle = mosquitto_new("mqtt-bench-plain", true, nullptr);
  mosquitto_connect(handle, "127.0.0.1", broker().port, 30);
  mosquitto_loop_start(handle);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  long sent = 0;
  for (auto _ : state) {
    mosquitto_publish(handle, nullptr, "bench/plain", 19, R"({"event":"arrived"})", 1, false);
    receiver.waitfor(++sent);
  }
  mosquitto_disconnect(handle);
  mosquitto_loop_stop(handle, true);
  mosquitto_destroy(handle);
}
BENCHMARK(BM_EventHopWithoutNoDelay)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
