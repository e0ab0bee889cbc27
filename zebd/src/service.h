// SPDX-License-Identifier: MIT
// Runs one checked request on the bus, whole, and gives the reply's fields.
#pragma once

#include <array>
#include <chrono>
#include <map>
#include <optional>

#include <nlohmann/json.hpp>

#include "zebd/protocol.h"
#include "zebkit/zebkit.h"

namespace zebd {

// The buttons one port showed in a survey.
struct PortView {
  int port = 0;
  bool adapter = false;
  std::vector<zebkit::Rom> roms;
};

// The ports of a survey, 1 to 3 or the one asked for.
std::vector<PortView> surveyports(zebkit::Bus& bus, int port);
nlohmann::json surveyjson(const std::vector<PortView>& ports);

// What the server keeps between requests: the port each ROM last answered on, so that a
// request without a port goes straight there, and which ports have an adapter.
struct Remembered {
  std::map<std::array<std::uint8_t, 8>, int> ports;
  std::array<std::optional<bool>, 4> adapter;  // by port, 1 to 3
  std::array<std::chrono::steady_clock::time_point, 4> lookedat{};
};
// A port found without an adapter is looked at again after this long.
inline constexpr std::chrono::seconds adapterrecheck{5};

// The reply's fields for a button or survey request; throws zebkit::Error as the API does.
nlohmann::json runrequest(zebkit::Bus& bus, const Request& request, Remembered& remembered);

// Whether a request changes what a button holds: those are logged with their sender.
bool writes(Op op);

// "write page 5 of 0C 01 00 00 00 00 00 32": what a request does, never a password or data.
std::string describe(const Request& request);

}  // namespace zebd
