// SPDX-License-Identifier: MIT
#include "zebd/client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zebd {

namespace {

using nlohmann::json;
using clock = std::chrono::steady_clock;

// A server's line is never longer than this; a longer one is not the protocol.
constexpr std::size_t longestline = 16 * 1024 * 1024;

[[noreturn]] void unavailable(const std::string& message) { throw ClientError("unavailable", message); }

// A refusal as the server sent it: {"kind", "message"} under "error", or, from a server of
// protocol 1, the kind and the message side by side.
[[noreturn]] void refused(const json& reply) {
  const auto error = reply.find("error");
  if (error != reply.end() && error->is_object())
    throw ClientError(error->value("kind", "failed"), error->value("message", "zebd refused the request"));
  throw ClientError(error != reply.end() && error->is_string() ? error->get<std::string>() : "failed",
                    reply.value("message", "zebd refused the request"));
}

}  // namespace

Client Client::connect(const std::string& path, std::chrono::milliseconds timeout) {
  sockaddr_un unix{};
  unix.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof unix.sun_path) unavailable("zebd socket path '" + path + "' is too long or empty");
  std::memcpy(unix.sun_path, path.data(), path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) unavailable(std::string("cannot make a socket: ") + std::strerror(errno));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&unix), sizeof unix) != 0) {
    const int error = errno;
    close(fd);
    if (error == ENOENT || error == ECONNREFUSED) unavailable("no zebd server listens on " + path);
    unavailable("cannot connect to zebd on " + path + ": " + std::strerror(error));
  }
  Client client(fd);
  client.path_ = path;
  std::optional<json> hello = client.receive(timeout);
  if (!hello) unavailable("zebd on " + path + " sent no greeting");
  // A server that serves as many clients as it may says so instead of greeting.
  if (hello->is_object() && hello->value("ok", true) == false) {
    try {
      refused(*hello);
    } catch (const ClientError& error) {
      unavailable("zebd on " + path + ": " + error.what());
    }
  }
  if (!hello->is_object() || hello->value("server", "") != "zebd") unavailable("the socket " + path + " is not a zebd server's");
  const json protocol = hello->value("protocol", json(0));
  if (!protocol.is_number_integer() || protocol.get<int>() < oldestprotocol || protocol.get<int>() > clientprotocol)
    unavailable("zebd on " + path + " speaks protocol " + protocol.dump() + ", this client " +
                std::to_string(oldestprotocol) + " to " + std::to_string(clientprotocol));
  client.greeting_ = std::move(*hello);
  return client;
}

Client::~Client() {
  if (fd_ >= 0) close(fd_);
}

Client::Client(Client&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      buffer_(std::move(other.buffer_)),
      events_(std::move(other.events_)),
      greeting_(std::move(other.greeting_)),
      nextid_(other.nextid_),
      timeout_(other.timeout_) {}

Client& Client::operator=(Client&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    buffer_ = std::move(other.buffer_);
    events_ = std::move(other.events_);
    greeting_ = std::move(other.greeting_);
    nextid_ = other.nextid_;
    timeout_ = other.timeout_;
  }
  return *this;
}

void Client::sendline(const std::string& line) {
  std::size_t sent = 0;
  while (sent < line.size()) {
    const ssize_t count = ::send(fd_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) unavailable("zebd on " + path_ + " went away: " + std::strerror(errno));
    sent += static_cast<std::size_t>(count);
  }
}

std::optional<json> Client::receive(std::chrono::milliseconds timeout) {
  const auto deadline = clock::now() + timeout;
  for (;;) {
    const std::size_t newline = buffer_.find('\n');
    if (newline != std::string::npos) {
      json message = json::parse(std::string_view(buffer_).substr(0, newline), nullptr, false);
      buffer_.erase(0, newline + 1);
      if (message.is_discarded() || !message.is_object()) unavailable("zebd on " + path_ + " sent a line that is not the protocol");
      return message;
    }
    if (buffer_.size() > longestline) unavailable("zebd on " + path_ + " sent a line that is not the protocol");
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
    if (left.count() < 0) return std::nullopt;
    pollfd wait{fd_, POLLIN, 0};
    const int ready = poll(&wait, 1, static_cast<int>(std::min<long long>(left.count(), 1'000'000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) continue;
    char chunk[8192];
    const ssize_t count = ::recv(fd_, chunk, sizeof chunk, 0);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) unavailable("zebd on " + path_ + " went away");
    buffer_.append(chunk, static_cast<std::size_t>(count));
  }
}

json Client::call(json request) {
  const std::uint64_t id = nextid_++;
  request["id"] = id;
  sendline(request.dump() + "\n");
  for (;;) {
    std::optional<json> message = receive(timeout_);
    if (!message) unavailable("zebd on " + path_ + " did not answer within " + std::to_string(timeout_.count()) + " ms");
    if (message->contains("event")) {
      events_.push_back(std::move(*message));
      continue;
    }
    const auto found = message->find("id");
    // A refusal of a line the server could not read carries no id; ours always parse.
    if (found == message->end() || *found != json(id)) {
      if (!message->value("ok", true)) refused(*message);
      continue;
    }
    if (!message->value("ok", false)) refused(*message);
    return std::move(*message);
  }
}

std::optional<json> Client::nextevent(std::chrono::milliseconds timeout) {
  const auto deadline = clock::now() + timeout;
  while (events_.empty()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
    std::optional<json> message = receive(std::max(left, std::chrono::milliseconds(0)));
    if (!message) return std::nullopt;
    if (message->contains("event")) events_.push_back(std::move(*message));
  }
  json event = std::move(events_.front());
  events_.pop_front();
  return event;
}

}  // namespace zebd
