// SPDX-License-Identifier: MIT
// The bridge's logic: what the bus does becomes messages, and (when allowed) requests from
// the broker become operations on the bus. Runs on one thread, the bus's.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "client.h"
#include "settings.h"
#include "topics.h"
#include "zebkit/zebkit.h"

namespace mqtt {

class Bridge {
 public:
  Bridge(const Settings& settings, Client& client, zebkit::Bus& bus);

  // A button arrived at or left `port`.
  void onevent(std::chrono::sys_seconds time, int port, const zebkit::Rom& rom, bool arrived);
  // What the broker side brought.
  void oninbound(const Inbound& inbound, std::chrono::sys_seconds now);
  // Clock readings that are due, and buttons gone long enough to be forgotten.
  void tick(std::chrono::sys_seconds now);
  // When tick wants to run next.
  std::chrono::sys_seconds nextdue() const;
  // The bus server (ZEB_BUS=zebd) went away or came back: availability says so.
  void onserver(bool available);

  // Events lost while the broker was away and the queue was full.
  std::uint64_t dropped() const { return dropped_; }
  const Topics& topics() const { return topics_; }

 private:
  struct Button {
    int port = 0;
    bool present = false;
    std::chrono::sys_seconds lefttime{};
    std::optional<std::chrono::sys_seconds> published;  // clock as last published
    std::chrono::sys_seconds publishedat{};             // calendar time of that
    std::chrono::sys_seconds nextread{};
  };
  struct Message {
    std::string topic;
    std::string payload;
  };
  // One event's messages (its event and, for an arrival, its tag), and how many are sent.
  struct Pending {
    std::vector<Message> messages;
    std::size_t sent = 0;
  };

  void announce();
  void announce(const zebkit::Rom& rom, const Button& button);
  void forget(const zebkit::Rom& rom);
  void readclock(const zebkit::Rom& rom, Button& button, std::chrono::sys_seconds now);
  void command(const std::string& payload, std::chrono::sys_seconds now);
  // An event's messages, QoS 1, not retained: kept in order while the broker is away, up to
  // the bound in events.
  void send(std::vector<Message> messages);
  // Publishes what is left of `pending`; false when the broker took not all of it.
  bool publish(Pending& pending);
  // Retained state: the latest is sent again on every connect, so nothing is queued.
  void state(const std::string& topic, const std::string& payload);
  void flush();

  Settings settings_;
  Topics topics_;
  Client& client_;
  zebkit::Bus& bus_;
  std::map<std::array<std::uint8_t, 8>, Button> buttons_;
  std::deque<Pending> pending_;
  std::uint64_t dropped_ = 0;
  bool droppedsent_ = true;
  bool serveraway_ = false;
};

}  // namespace mqtt
