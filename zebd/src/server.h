// SPDX-License-Identifier: MIT
// The server: clients on a listening Unix socket, their requests run one at a time on
// the one bus, in turn, and button events pushed to those that subscribed.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <asio.hpp>

#include "log.h"
#include "service.h"
#include "zebkit/zebkit.h"

namespace zebd {

struct Settings {
  // A line begun and not ended within this long is refused, and its client let go.
  std::chrono::milliseconds requesttimeout{10'000};
  // How often subscribers' bus is surveyed.
  std::chrono::milliseconds watchperiod{100};
  std::string version;
  // Clients served at once; one more is told so and let go.
  std::size_t maxclients = 64;
};

// While another client waits for a leased port, the holder's renewals (port calls, a new
// lease) keep it at most this long; then the lease runs out and the other is served.
inline constexpr std::chrono::milliseconds longestcontendedlease{10'000};
// Out of descriptors, accepting rests this long rather than trying again at once.
inline constexpr std::chrono::milliseconds acceptrest{1'000};

class Server {
 public:
  // Serves on `listening`, a bound and listening socket the server takes over.
  Server(asio::io_context& io, zebkit::Bus& bus, int listening, Log& log, Settings settings);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Takes connections until stop().
  void start();
  // Lets every client go and stops taking new ones; what is running has finished, as
  // requests run whole between two turns of the loop.
  void stop();

 private:
  struct Client;
  using ClientPointer = std::shared_ptr<Client>;

  void accept();
  void refuse(asio::local::stream_protocol::socket socket);
  void read(const ClientPointer& client);
  void takebytes(const ClientPointer& client, const char* bytes, std::size_t count);
  void takeline(const ClientPointer& client, std::string_view line);
  void send(const ClientPointer& client, const nlohmann::json& message);
  void flush(const ClientPointer& client);
  void drop(const ClientPointer& client, const std::string& why);
  void armslowtimer(const ClientPointer& client);

  void schedule();
  void serveone();
  bool blocked(const Client& client, const Request& request) const;
  void run(const ClientPointer& client, const Request& request);
  void lease(const ClientPointer& client, const Request& request);
  void endlease(int port, bool expired);
  void armlease(int port);
  bool waitedfor(int port) const;
  struct Lease;
  nlohmann::json portcall(Lease& lease, const Request& request);
  void runzebsim(const ClientPointer& client, const Request& request);

  void startwatching();
  void stopwatching();
  void awaitevents();
  void takeevents();
  void subscriberleft();
  void armviewtimer();
  nlohmann::json view() const;
  static nlohmann::json event(const zebkit::Event& event);

  asio::io_context& io_;
  zebkit::Bus& bus_;
  Log& log_;
  Settings settings_;
  Remembered remembered_;  // ROM to port, ports without an adapter
  asio::local::stream_protocol::acceptor acceptor_;
  bool stopped_ = false;
  std::optional<asio::steady_timer> accepttimer_;
  bool acceptresting_ = false;  // said once until an accept works again
  std::chrono::steady_clock::time_point lastrefusal_{};
  std::uint64_t refusedsince_ = 0;  // clients refused since the last log line about it

  std::map<std::uint64_t, ClientPointer> clients_;
  std::uint64_t nextid_ = 1;
  std::uint64_t lastserved_ = 0;  // turns go round by client number
  bool scheduled_ = false;

  struct Lease {
    Client* holder = nullptr;
    std::unique_ptr<asio::steady_timer> timer;
    std::chrono::milliseconds length{0};
    // Since when another client waits for the port; renewals end at the bound from then.
    mutable std::optional<std::chrono::steady_clock::time_point> contended;
    // The holder's own session, from its port call open to close or the lease's end.
    std::optional<zebkit::Session> session;
  };
  std::array<Lease, 4> leases_;  // by port, 1 to 3

  // One watch of the bus while anyone subscribes; its events go to every subscriber.
  std::unique_ptr<zebkit::Watcher> watcher_;
  std::optional<asio::posix::stream_descriptor> watchready_;
  std::size_t subscribers_ = 0;
  // Subscribers whose reply waits for the watcher's first pass over the ports: the view in
  // it must be the whole bus, or a client that reconnects would take the rest for gone.
  std::vector<std::pair<ClientPointer, nlohmann::json>> awaitingview_;
  std::optional<asio::steady_timer> viewtimer_;
  // The buttons there now, by port and ROM, as the events told: what a new subscriber gets first.
  std::map<std::pair<int, std::array<std::uint8_t, 8>>, zebkit::Event> present_;
};

}  // namespace zebd
