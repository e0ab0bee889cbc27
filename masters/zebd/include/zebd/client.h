// SPDX-License-Identifier: MIT
// A connection to zebd: requests out, their replies back in order, events kept aside.
//
//   zebd::Client client = zebd::Client::connect(*zebd::defaultsocketpath());
//   nlohmann::json survey = client.call({{"op", "survey"}});
//
// Not thread-safe: one connection, one thread.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace zebd {

// The one exception type of the client. `error` is the server's name for what went wrong
// ("notfound", "readbackdiffers", ...), or "unavailable" when there is no server to ask
// (none listening, gone away, no answer in time, a reply that is not the protocol).
class ClientError : public std::runtime_error {
 public:
  ClientError(std::string error, const std::string& message) : std::runtime_error(message), error_(std::move(error)) {}
  const std::string& error() const noexcept { return error_; }

 private:
  std::string error_;
};

class Client {
 public:
  // Connects to the server on `path` and reads its greeting; throws ClientError
  // ("unavailable") when none answers or it speaks another protocol version.
  static Client connect(const std::string& path, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  ~Client();
  Client(Client&& other) noexcept;
  Client& operator=(Client&& other) noexcept;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends `request` with an id of its own and waits for its reply, keeping events that come
  // first. Returns the reply when "ok"; throws ClientError with the server's error otherwise.
  nlohmann::json call(nlohmann::json request);
  // The next event the server pushed, waiting up to `timeout`; nothing when none came.
  std::optional<nlohmann::json> nextevent(std::chrono::milliseconds timeout);
  // The greeting the server sent.
  const nlohmann::json& greeting() const { return greeting_; }
  // The connection's descriptor, to poll for events.
  int fd() const { return fd_; }
  // How long a reply may take before the server counts as gone (a lease or a long
  // request of another client may hold the bus for a while).
  void settimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

 private:
  explicit Client(int fd) : fd_(fd) {}
  // The next message, waiting up to `timeout`; nothing when none came in time.
  std::optional<nlohmann::json> receive(std::chrono::milliseconds timeout);
  void sendline(const std::string& line);

  int fd_ = -1;
  std::string path_;
  std::string buffer_;
  std::deque<nlohmann::json> events_;
  nlohmann::json greeting_;
  std::uint64_t nextid_ = 1;
  std::chrono::milliseconds timeout_{std::chrono::seconds(60)};
};

// The protocol versions this client speaks: the newest, and the oldest it still reads (a
// protocol-1 server's errors are fields of the reply, not an object).
inline constexpr int clientprotocol = 2;
inline constexpr int oldestprotocol = 1;

}  // namespace zebd
