// SPDX-License-Identifier: MIT
// The connection to the broker: libmosquitto's own thread keeps it, reconnecting with a
// growing delay; what arrives is handed to the caller's thread through a queue it can poll.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "settings.h"

struct mosquitto;
struct mosquitto_message;

namespace mqtt {

// What the broker side brought: a connection made, or a message on a subscribed topic.
struct Inbound {
  enum Kind { connected, message } kind;
  std::string topic;
  std::string payload;
};

class Client {
 public:
  // Sets up the connection (not yet made); throws SettingsError for a credentials or CA
  // file it cannot use. `will` is published retained by the broker when this client vanishes.
  Client(const Settings& settings, const std::string& clientid, const std::string& willtopic,
         const std::string& willpayload);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Starts connecting in the background; subscriptions are made on every connect.
  void start(std::vector<std::string> subscriptions);
  // Says goodbye with `topic` = `payload` first (retained), then disconnects.
  void stop(const std::string& topic, const std::string& payload);

  // Whether the broker is connected now.
  bool connected() const;
  // Publishes at once; false when the broker is away or refused it (the caller keeps it).
  bool publish(const std::string& topic, const std::string& payload, int qos, bool retain);

  // Readable while something waits in the inbound queue.
  int descriptor() const { return wake_[0]; }
  // Everything that arrived, oldest first.
  std::vector<Inbound> take();

 private:
  static void onconnect(mosquitto*, void* self, int result);
  static void ondisconnect(mosquitto*, void* self, int result);
  static void onmessage(mosquitto*, void* self, const mosquitto_message* message);
  void push(Inbound inbound);
  // host:port, for the log.
  std::string where() const;
  // A connect that did not come about, logged once until one does.
  void failed(const std::string& why);

  mosquitto* handle_ = nullptr;
  Settings settings_;
  std::vector<std::string> subscriptions_;
  mutable std::mutex mutex_;
  std::deque<Inbound> inbound_;
  bool connected_ = false;
  bool failurelogged_ = false;
  int wake_[2] = {-1, -1};
};

}  // namespace mqtt
