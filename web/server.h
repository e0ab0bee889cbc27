// SPDX-License-Identifier: MIT
// The web application over HTTP: the front end's files, the bus as JSON, the live updates
// as Server-Sent Events and (with --writes and the token) the writes.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "hub.h"
#include "settings.h"
#include "traffic.h"

namespace httplib {
class Server;
}

namespace web {

class Server {
 public:
  // `token` empty: read-only.
  Server(const Settings& settings, Hub& hub, const Recorder& recorder, std::string token);
  ~Server();
  // Binds the listening address; throws SettingsError when it cannot.
  void bind();
  // The port listened on, once bound.
  int port() const;
  // Serves until stop().
  void run();
  void stop();

  // Whether a request's Host header names this server: an IP address or localhost with the
  // listening port, or a --host name. A name that could be made to point anywhere (DNS
  // rebinding) is refused unless given.
  static bool hostallowed(const std::string& host, const Settings& settings);

 private:
  void routes();
  // Runs `operation` on the bus, on a recorded connection of its own where the bus allows, and
  // keeps its traffic as the last operation's.
  nlohmann::json operate(const zebkit::Rom& rom, int port, const std::string& what,
                         const std::function<nlohmann::json(zebkit::Bus&)>& operation);
  Settings settings_;
  Hub& hub_;
  const Recorder& recorder_;
  std::string token_;
  std::unique_ptr<httplib::Server> http_;
};

// A line on standard error, whole whatever the threads.
void log(const std::string& line);

}  // namespace web
