// SPDX-License-Identifier: MIT
#include "broker.h"

#include <mosquitto.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "loopback.h"

namespace mqtttest {

namespace {

// Gives the tests a private mosquitto process and clients that record what they receive. A Broker
// writes its config once and can then be stopped and started again on the same port. A Subscriber
// needs a broker that is already accepting, since it connects in its constructor; from then on the
// library's network thread appends messages under mutex_ while the test polls copies through
// waitfor.
struct Library {
  Library() { mosquitto_lib_init(); }
};

}  // namespace

Broker::Broker(const std::filesystem::path& folder)
    : config_(folder / "mosquitto.conf"), log_(folder / "mosquitto.log"), port_(freeport()) {
  // The temporary stream closes at the end of the statement, so the file is complete before
  // mosquitto reads it. Without persistence, retained messages do not outlive a restart.
  std::ofstream(config_) << "listener " << port_ << " 127.0.0.1\nallow_anonymous true\npersistence false\n"
                         << "log_dest stderr\nlog_type subscribe\n";
  start();
}

std::string Broker::log() const {
  std::ifstream in(log_);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Broker::start() {
  pid_ = fork();
  if (pid_ == 0) {
    // Its standard error, unbuffered: a file it cannot open once it has dropped root.
    if (freopen(log_.c_str(), "a", stderr) == nullptr) _exit(126);
    execlp("mosquitto", "mosquitto", "-c", config_.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Waits up to 2 seconds (200 times 10 ms), so that callers can connect as soon as start returns.
  for (int i = 0; i < 200 && !accepts(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(accepts(port_)) << "mosquitto did not come up on port " << port_;
}

void Broker::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // Collects the process, so that its port is free for the next start. Calling stop twice does no
  // harm, as pid_ is then -1.
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

Broker::~Broker() { stop(); }

Subscriber::Subscriber(int port, const std::string& filter) {
  static Library library;
  handle_ = mosquitto_new(nullptr, true, this);
  mosquitto_message_callback_set(handle_, onmessage);
  EXPECT_EQ(mosquitto_connect(handle_, "127.0.0.1", port, 30), MOSQ_ERR_SUCCESS);
  EXPECT_EQ(mosquitto_subscribe(handle_, nullptr, filter.c_str(), 1), MOSQ_ERR_SUCCESS);
  // Comes last, so that the callback is in place before the thread delivers messages.
  mosquitto_loop_start(handle_);
}

Subscriber::~Subscriber() {
  mosquitto_disconnect(handle_);
  // The thread must end before the handle is destroyed, because onmessage uses this object.
  mosquitto_loop_stop(handle_, true);
  mosquitto_destroy(handle_);
}

void Subscriber::onmessage(mosquitto*, void* self, const mosquitto_message* message) {
  auto& subscriber = *static_cast<Subscriber*>(self);
  // Runs on the network thread. The message belongs to the library and is copied; the payload goes
  // by length, as it need not end in a zero.
  std::lock_guard lock(subscriber.mutex_);
  subscriber.messages_.push_back(
      {message->topic, std::string(static_cast<const char*>(message->payload), static_cast<std::size_t>(message->payloadlen)),
       message->retain});
}

// Looks at the history at least once, even with a limit of zero.
bool Subscriber::waitfor(const std::function<bool(const Message&)>& wanted, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  do {
    for (const Message& message : messages())
      if (wanted(message)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

std::vector<Message> Subscriber::messages() {
  std::lock_guard lock(mutex_);
  return messages_;
}

void Subscriber::publish(const std::string& topic, const std::string& payload, bool retain) {
  mosquitto_publish(handle_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, retain);
}

}  // namespace mqtttest
