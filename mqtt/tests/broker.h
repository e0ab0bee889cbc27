// SPDX-License-Identifier: MIT
// A real mosquitto on 127.0.0.1 for one test, with a configuration of its own and no
// persistence, and a subscriber that keeps every message it gets.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace mqtttest {

class Broker {
 public:
  // Starts it on a free port; fails the test when it does not come up.
  explicit Broker(const std::filesystem::path& folder);
  ~Broker();
  int port() const { return port_; }
  std::string url() const { return "mqtt://127.0.0.1:" + std::to_string(port_); }
  void stop();
  // On the same port again.
  void start();
  // The subscriptions it took, one a line.
  std::string log() const;

 private:
  std::filesystem::path config_, log_;
  int port_ = 0;
  pid_t pid_ = -1;
};

struct Message {
  std::string topic;
  std::string payload;
  bool retained;
};

class Subscriber {
 public:
  Subscriber(int port, const std::string& filter);
  ~Subscriber();
  // Waits up to `limit` for a message that `wanted` accepts; the messages so far either way.
  bool waitfor(const std::function<bool(const Message&)>& wanted,
               std::chrono::milliseconds limit = std::chrono::seconds(10));
  std::vector<Message> messages();
  void publish(const std::string& topic, const std::string& payload, bool retain = false);

 private:
  static void onmessage(mosquitto*, void* self, const mosquitto_message* message);
  mosquitto* handle_ = nullptr;
  std::mutex mutex_;
  std::vector<Message> messages_;
};

}  // namespace mqtttest
