// SPDX-License-Identifier: MIT
// What every page shows, kept in one place: whether the bus is there, the buttons on it,
// the last events and the last operation's traffic; and the live clients it is pushed to.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "zebkit/zebkit.h"

namespace web {

// One live client's queue of Server-Sent Events, ready to send.
class Subscriber {
 public:
  // The messages that came, waiting up to `timeout` for one; nothing when the time ran out.
  // Closed (the client is too far behind, or the program ends) once `closed` says so.
  std::deque<std::string> take(std::chrono::milliseconds timeout);
  bool closed();

 private:
  friend class Hub;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> queue_;
  bool closed_ = false;
};

class Hub {
 public:
  Hub(std::size_t maxclients, std::size_t keptevents, bool writes);

  // The bus came (back): the buttons are learnt again from the watcher's arrivals.
  void busopened(std::shared_ptr<zebkit::Bus> bus, const std::array<bool, 4>& adapters, const std::string& where);
  // The bus went away or could not be opened; `why` is shown on every page.
  void busgone(const std::string& why);
  void event(const zebkit::Event& event);
  // The traffic of the last operation made from a page.
  void traffic(nlohmann::json traffic);

  // The bus to run an operation on; nothing while it is away.
  std::shared_ptr<zebkit::Bus> bus();
  // The port a present button is on.
  std::optional<int> portof(const zebkit::Rom& rom);

  nlohmann::json snapshot();
  nlohmann::json events();
  nlohmann::json lasttraffic();

  // A new live client, told the bus as it is now; nothing when there are as many as allowed.
  std::shared_ptr<Subscriber> subscribe();
  void unsubscribe(const std::shared_ptr<Subscriber>& subscriber);
  std::size_t subscribers();
  // Ends every live client's stream.
  void close();

 private:
  struct Button {
    int port;
    zebkit::Rom rom;
  };
  nlohmann::json snapshotlocked() const;
  void publishlocked(const std::string& name, const nlohmann::json& data);

  std::mutex mutex_;
  const std::size_t maxclients_;
  const std::size_t keptevents_;
  const bool writes_;
  std::shared_ptr<zebkit::Bus> bus_;
  bool available_ = false;
  std::string why_ = "opening the bus";
  std::string where_;
  std::array<bool, 4> adapters_{};
  std::map<std::array<std::uint8_t, 8>, Button> buttons_;
  std::deque<nlohmann::json> events_;
  nlohmann::json traffic_;
  std::list<std::shared_ptr<Subscriber>> subscribers_;
  bool closed_ = false;
};

// "event: NAME\ndata: JSON\n\n".
std::string sseframe(const std::string& name, const nlohmann::json& data);

}  // namespace web
