// SPDX-License-Identifier: MIT
#include "client.h"

#include <fcntl.h>
#include <mosquitto.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace mqtt {

namespace {

// One library set-up per process, torn down at exit.
struct Library {
  Library() { mosquitto_lib_init(); }
  ~Library() { mosquitto_lib_cleanup(); }
};

void check(int result, const std::string& what) {
  if (result != MOSQ_ERR_SUCCESS) throw SettingsError(what + ": " + mosquitto_strerror(result));
}

// libmosquitto's text as the tail of a log line: no capital, no full stop.
std::string reason(int result) {
  std::string text = result == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(result);
  if (!text.empty() && text.back() == '.') text.pop_back();
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && (text.size() < 2 || text[1] < 'A' || text[1] > 'Z'))
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

}  // namespace

Client::Client(const Settings& settings, const std::string& clientid, const std::string& willtopic,
               const std::string& willpayload)
    : settings_(settings) {
  static Library library;
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) throw SettingsError("cannot make a pipe");
  // A session the broker keeps, so QoS 1 messages in flight at a drop are sent again.
  handle_ = mosquitto_new(clientid.c_str(), false, this);
  if (handle_ == nullptr) throw SettingsError("cannot set up an MQTT client");
  // Without it each QoS 1 round trip waits on Nagle's algorithm and delayed ACKs.
  check(mosquitto_int_option(handle_, MOSQ_OPT_TCP_NODELAY, 1), "TCP_NODELAY");
  check(mosquitto_will_set(handle_, willtopic.c_str(), static_cast<int>(willpayload.size()), willpayload.data(), 1, true),
        "last will");
  if (settings.credentials) {
    const Credentials credentials = readcredentials(*settings.credentials);
    check(mosquitto_username_pw_set(handle_, credentials.username.c_str(),
                                    credentials.password.empty() ? nullptr : credentials.password.c_str()),
          "credentials");
  }
  if (settings.broker.tls) {
    const char* cafile = settings.cafile ? settings.cafile->c_str() : nullptr;
    // Without a CA file, the system's trusted certificates.
    check(mosquitto_tls_set(handle_, cafile, cafile ? nullptr : "/etc/ssl/certs", nullptr, nullptr, nullptr),
          "TLS set-up with " + (settings.cafile ? *settings.cafile : std::string("/etc/ssl/certs")));
  } else if (settings.cafile) {
    throw SettingsError("--cafile is for mqtts:// URLs");
  }
  // 1 s, doubling to a minute, so a broker that restarts is found again soon and a broker
  // that is down for long is not hammered.
  check(mosquitto_reconnect_delay_set(handle_, 1, 60, true), "reconnect delay");
  mosquitto_connect_callback_set(handle_, onconnect);
  mosquitto_disconnect_callback_set(handle_, ondisconnect);
  mosquitto_message_callback_set(handle_, onmessage);
}

Client::~Client() {
  if (handle_ != nullptr) {
    mosquitto_disconnect(handle_);
    mosquitto_loop_stop(handle_, true);
    mosquitto_destroy(handle_);
  }
  for (const int fd : wake_)
    if (fd >= 0) close(fd);
}

void Client::start(std::vector<std::string> subscriptions) {
  subscriptions_ = std::move(subscriptions);
  check(mosquitto_loop_start(handle_), "MQTT thread");
  // A broker that is not there yet is tried again by the loop, with the delay above.
  const int result = mosquitto_connect_async(handle_, settings_.broker.host.c_str(), settings_.broker.port, 30);
  if (result != MOSQ_ERR_SUCCESS && result != MOSQ_ERR_ERRNO && result != MOSQ_ERR_NO_CONN)
    check(result, "connecting to " + settings_.broker.host);
  if (result != MOSQ_ERR_SUCCESS) failed(reason(result));
}

std::string Client::where() const { return settings_.broker.host + ":" + std::to_string(settings_.broker.port); }

void Client::failed(const std::string& why) {
  {
    std::lock_guard lock(mutex_);
    // The library tries again and again: one line until the broker is found.
    if (failurelogged_) return;
    failurelogged_ = true;
  }
  std::fprintf(stderr, "zeb-mqtt: cannot connect to the broker at %s: %s; trying again\n", where().c_str(),
               why.c_str());
}

void Client::stop(const std::string& topic, const std::string& payload) {
  if (connected()) {
    int id = 0;
    mosquitto_publish(handle_, &id, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, true);
  }
  mosquitto_disconnect(handle_);
  mosquitto_loop_stop(handle_, false);
}

bool Client::connected() const {
  std::lock_guard lock(mutex_);
  return connected_;
}

bool Client::publish(const std::string& topic, const std::string& payload, int qos, bool retain) {
  if (!connected()) return false;
  const int result =
      mosquitto_publish(handle_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), qos, retain);
  return result == MOSQ_ERR_SUCCESS;
}

std::vector<Inbound> Client::take() {
  char drain[64];
  while (read(wake_[0], drain, sizeof drain) > 0) {
  }
  std::lock_guard lock(mutex_);
  std::vector<Inbound> taken(inbound_.begin(), inbound_.end());
  inbound_.clear();
  return taken;
}

void Client::push(Inbound inbound) {
  {
    std::lock_guard lock(mutex_);
    inbound_.push_back(std::move(inbound));
  }
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(wake_[1], &byte, 1);
}

void Client::onconnect(mosquitto* handle, void* self, int result) {
  auto& client = *static_cast<Client*>(self);
  if (result != 0) {
    client.failed(std::string("refused: ") + mosquitto_connack_string(result));
    return;
  }
  for (const std::string& topic : client.subscriptions_) mosquitto_subscribe(handle, nullptr, topic.c_str(), 1);
  {
    std::lock_guard lock(client.mutex_);
    client.connected_ = true;
    client.failurelogged_ = false;
  }
  std::fprintf(stderr, "zeb-mqtt: connected to the broker at %s\n", client.where().c_str());
  client.push({Inbound::connected, {}, {}});
}

void Client::ondisconnect(mosquitto*, void* self, int result) {
  auto& client = *static_cast<Client*>(self);
  bool was = false;
  {
    std::lock_guard lock(client.mutex_);
    was = client.connected_;
    client.connected_ = false;
  }
  // 0 is a disconnect of our own.
  if (result == 0) return;
  if (!was) {
    client.failed(reason(result));
    return;
  }
  {
    // The line says it tries again: the tries that fail say no more.
    std::lock_guard lock(client.mutex_);
    client.failurelogged_ = true;
  }
  std::fprintf(stderr, "zeb-mqtt: lost the broker at %s: %s; trying again\n", client.where().c_str(),
               reason(result).c_str());
}

void Client::onmessage(mosquitto*, void* self, const mosquitto_message* message) {
  auto& client = *static_cast<Client*>(self);
  client.push({Inbound::message, message->topic,
               std::string(static_cast<const char*>(message->payload), static_cast<std::size_t>(message->payloadlen))});
}

}  // namespace mqtt
