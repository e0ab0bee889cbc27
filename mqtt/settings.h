// SPDX-License-Identifier: MIT
// What zeb-mqtt is told: the broker, the names it publishes under, its secrets' file.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace mqtt {

// A setting that cannot be used: status 2 with the message.
struct SettingsError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// mqtt://HOST[:PORT] or mqtts://HOST[:PORT].
struct BrokerUrl {
  std::string host;
  int port = 1883;
  bool tls = false;
};
// Refuses user names and passwords in the URL: they would show in `ps` and in logs.
BrokerUrl parseurl(const std::string& text);

struct Credentials {
  std::string username;
  std::string password;
};
// The first line is the user name, the second the password. Refuses a file that others may
// read or write, or that belongs to another user: a password is a secret of the service's own.
Credentials readcredentials(const std::string& path);

struct Settings {
  BrokerUrl broker;
  std::string prefix = "zebkit";
  std::string node;  // the host name unless given
  std::optional<std::string> credentials;  // file
  std::optional<std::string> cafile;       // for mqtts://
  std::string bus;                         // a ZEB_BUS form; empty: ZEB_BUS's
  bool commands = false;                   // accept requests from the broker
  std::chrono::seconds forgetafter{24 * 3600};  // a gone button's discovery configs go after this
  std::chrono::seconds clockinterval{60};
  std::size_t queuebound = 1000;  // events kept while the broker is away
};

// The command line after the program's name; `--config FILE` lines are "key = value" with the
// options' names as keys. Throws SettingsError; help and version are the caller's.
Settings parsesettings(const std::vector<std::string>& arguments);

// A name usable as one topic level and in discovery ids: letters, digits, '-' and '_'.
bool validname(const std::string& name);

}  // namespace mqtt
