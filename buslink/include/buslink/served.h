// SPDX-License-Identifier: MIT
/// @file
/// A bus whose owner runs whole operations for its clients (a bus server): the API sends
/// each of its operations as one request there instead of driving the ports slot by slot.
/// The requests and replies are the server's protocol objects. Used inside the build only
/// (the masters and the API), so it is not installed.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace buslink {

/// A failed operation: `kind` is the server's one word for what went wrong ("notfound",
/// "savefailed", ...), or "unavailable" when no server answers there or it went away.
class ServedError : public std::runtime_error {
 public:
  /// An error of `kind` with `message` as what().
  ServedError(std::string kind, const std::string& message) : std::runtime_error(message), kind_(std::move(kind)) {}
  /// The server's word for what went wrong.
  const std::string& kind() const noexcept { return kind_; }

 private:
  std::string kind_;
};

/// The events of the served bus's one watcher, on a connection of their own.
class ServedEvents {
 public:
  /// Ends the connection.
  virtual ~ServedEvents() = default;
  /// Readable while an event waits or the connection ended.
  virtual int fd() const = 0;
  /// The next event, waiting up to `timeout`; nothing when none came. Throws ServedError
  /// ("unavailable") once the server went away.
  virtual std::optional<nlohmann::json> next(std::chrono::milliseconds timeout) = 0;
  /// The reply to the subscription: with "present", the buttons there as the server's
  /// watcher sees them, each as an arrived event.
  virtual const nlohmann::json& subscribed() const = 0;
};

/// The server behind a served bus, as the API asks it for operations.
class ServedBus {
 public:
  /// Ends the connection.
  virtual ~ServedBus() = default;
  /// Whether the server runs `op` whole; one of an older protocol lacks some, which then
  /// go by the ports.
  virtual bool has(std::string_view op) const = 0;
  /// Runs one operation: `request` is a protocol request without its id. Returns the reply;
  /// throws ServedError.
  virtual nlohmann::json run(nlohmann::json request) = 0;
  /// A new connection that receives the events; throws ServedError ("unavailable").
  virtual std::unique_ptr<ServedEvents> subscribe() = 0;
  /// "zebd on PATH", for messages.
  virtual std::string where() const = 0;
};

}  // namespace buslink
