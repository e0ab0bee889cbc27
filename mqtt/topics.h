// SPDX-License-Identifier: MIT
// Where zeb-mqtt publishes, and what Home Assistant is told to make of it.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "zebkit/zebkit.h"

namespace mqtt {

// The topics of one node, under PREFIX/NODE/.
class Topics {
 public:
  Topics(std::string prefix, std::string node);
  const std::string& node() const { return node_; }

  // "online" or "offline", retained; the last will says "offline".
  std::string availability() const;
  // Arrived and left events, QoS 1, not retained.
  std::string events() const;
  // A button's ROM on each arrival, for Home Assistant's tag scanner.
  std::string tag() const;
  // ON or OFF, retained.
  std::string presence(const zebkit::Rom& rom) const;
  // The clock button's time, ISO 8601 UTC, retained.
  std::string clock(const zebkit::Rom& rom) const;
  // Events lost while the broker was away, a count, retained.
  std::string dropped() const;
  // Requests from the broker, and their replies.
  std::string commands() const;
  std::string replies() const;

  // Home Assistant's discovery topics for a button: the presence sensor, and for a clock
  // button the timestamp sensor.
  std::vector<std::string> buttonconfigs(const zebkit::Rom& rom) const;
  // The tag scanner of the node.
  std::string tagconfig() const;

  nlohmann::json presenceconfig(const zebkit::Rom& rom) const;
  nlohmann::json clockconfig(const zebkit::Rom& rom) const;
  nlohmann::json tagscannerconfig() const;

 private:
  std::string base() const { return prefix_ + "/" + node_; }
  std::string objectid(const zebkit::Rom& rom) const;
  nlohmann::json device(const zebkit::Rom& rom) const;

  std::string prefix_;
  std::string node_;
};

// Home Assistant announces itself here with "online".
inline constexpr const char* homeassistantstatus = "homeassistant/status";

// "04 3C 1A 00 00 00 00 A5" as one topic level: "043C1A00000000A5".
std::string romid(const zebkit::Rom& rom);
// "2026-12-31T13:00:00Z".
std::string isotime(std::chrono::sys_seconds time);

// One event of the bus as published.
nlohmann::json eventjson(std::chrono::sys_seconds time, const char* what, int port, const zebkit::Rom& rom);

}  // namespace mqtt
