// SPDX-License-Identifier: MIT
// What zeb-web is told: where it listens, the bus, whether it writes, its limits.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace web {

// A setting that cannot be used: status 2 with the message.
struct SettingsError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Listen {
  std::string address = "127.0.0.1";  // an IP address, v6 without brackets
  int port = 8080;
};
// "ADDR:PORT", "[V6]:PORT" or ":PORT" (127.0.0.1); only IP addresses, so that what the Host
// header is checked against cannot change under a name.
Listen parselisten(const std::string& text);

struct Settings {
  Listen listen;
  std::string bus;                         // a ZEB_BUS form; empty: ZEB_BUS's
  bool writes = false;                     // page, clock, register and subkey writes
  std::optional<std::string> tokenfile;    // where the generated token goes
  std::optional<std::string> credentials;  // a token of one's own, in a private file
  std::vector<std::string> hosts;          // names the Host header may carry besides addresses
  std::optional<std::string> staticdir;    // the front end's files; unset: installed or built in
  std::size_t maxclients = 100;            // live-update clients at once
  std::size_t maxbody = 16 * 1024;         // request body bytes
  std::chrono::seconds requesttime{5};     // to read a request, or to take a reply's bytes
  std::size_t events = 500;                // events kept for the events page
};

// The command line after the program's name; `--config FILE` lines are "key = value" with the
// options' names as keys. Throws SettingsError; help and version are the caller's.
Settings parsesettings(const std::vector<std::string>& arguments);

}  // namespace web
