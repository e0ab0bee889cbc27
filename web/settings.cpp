// SPDX-License-Identifier: MIT
#include "settings.h"
#include "tools/service.h"

#include <arpa/inet.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>

namespace web {

namespace {

// Refusing more than 9 digits bounds the value at 999999999, so std::stoull cannot overflow;
// signs, spaces and an empty text are refused too. The digits are counted before conversion:
// "0080" is 80, but ten digits are refused even when most are zeros.
std::uint64_t parsecount(const std::string& text, const std::string& what, std::uint64_t least, std::uint64_t most) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    throw SettingsError(what + " must be a whole number, not \"" + text + "\"");
  const std::uint64_t value = std::stoull(text);
  if (value < least || value > most)
    throw SettingsError(what + " must be from " + std::to_string(least) + " to " + std::to_string(most));
  return value;
}

// Checks length and characters only, not the form of the labels. A colon is not among them, so a
// name with a port, or an IPv6 address, is refused.
bool validhostname(const std::string& name) {
  if (name.empty() || name.size() > 253) return false;
  for (const char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.')) return false;
  return true;
}

// The options that take a value, each with the word an error shows for it. "writes" is left out
// because it takes no value on the command line; a key added to apply() must be added here too, or
// parsesettings() refuses it.
const std::map<std::string, std::string> valueoptions = {
    {"listen", "ADDR:PORT"}, {"bus", "FORM"},        {"token-file", "FILE"},       {"credentials", "FILE"},
    {"host", "NAME"},        {"static", "FOLDER"},   {"max-clients", "N"},         {"max-body", "BYTES"},
    {"request-time", "SECONDS"}, {"events", "N"},    {"config", "FILE"}};

// Sets one value, for the command line and for config lines alike. A repeated key replaces the
// earlier value, except "host", which adds a name each time.
void apply(Settings& settings, const std::string& key, const std::string& value) {
  if (key == "listen") {
    settings.listen = parselisten(value);
  } else if (key == "bus") {
    if (value.empty()) throw SettingsError("--bus needs a bus form");
    settings.bus = value;
  } else if (key == "token-file") {
    if (value.empty()) throw SettingsError("--token-file needs a file name");
    settings.tokenfile = value;
  } else if (key == "credentials") {
    if (value.empty()) throw SettingsError("--credentials needs a file name");
    settings.credentials = value;
  } else if (key == "host") {
    if (!validhostname(value)) throw SettingsError("host name \"" + value + "\" may hold only letters, digits, - and .");
    std::string lower;
    // Names are stored in lower case, so Example.org and example.org give the same entry. The cast
    // keeps std::tolower within the range it is defined for.
    for (const char c : value) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    settings.hosts.push_back(lower);
  } else if (key == "static") {
    if (value.empty()) throw SettingsError("--static needs a folder");
    settings.staticdir = value;
  } else if (key == "max-clients") {
    settings.maxclients = parsecount(value, "max-clients", 1, 1000);
  } else if (key == "max-body") {
    settings.maxbody = parsecount(value, "max-body", 256, 1024 * 1024);
  } else if (key == "request-time") {
    settings.requesttime = std::chrono::seconds(parsecount(value, "request-time", 1, 300));
  } else if (key == "events") {
    settings.events = parsecount(value, "events", 1, 100000);
  } else if (key == "writes") {
    // Only a config line gets here: parsesettings() handles --writes itself.
    if (value != "yes" && value != "no") throw SettingsError("writes must be yes or no");
    settings.writes = value == "yes";
  } else {
    throw SettingsError("unknown setting " + key);
  }
}

void readconfig(Settings& settings, const std::string& path) {
  auto lines = tools::readsettings(path);
  if (!lines) throw SettingsError(lines.reason());
  for (const tools::SettingLine& line : *lines) {
    // Refused before apply() sees it, so config files cannot nest or name each other in a circle.
    if (line.key == "config") throw SettingsError(line.where + ": config in a config");
    try {
      apply(settings, line.key, line.value);
    } catch (const SettingsError& error) {
      // The message gains the place of the line, since apply() knows only the key and the value.
      throw SettingsError(line.where + ": " + error.what());
    }
  }
}

}  // namespace

Listen parselisten(const std::string& text) {
  Listen listen;
  std::string host;
  std::string port;
  if (text.starts_with("[")) {
    const auto close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
      throw SettingsError("listen address " + text + ": give [ADDRESS]:PORT");
    // For "[::1]:8080" the bracket closes at 4, so the host is the 3 characters from 1, "::1", and
    // the port starts at 6.
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) != 1) throw SettingsError("listen address " + text + ": not an IPv6 address");
  } else {
    // Splitting at the last colon leaves an IPv6 address without brackets with a host that
    // inet_pton refuses as IPv4: "::1:8080" gives "::1".
    const auto colon = text.rfind(':');
    if (colon == std::string::npos) throw SettingsError("listen address " + text + ": give ADDRESS:PORT");
    host = colon == 0 ? std::string("127.0.0.1") : text.substr(0, colon);
    port = text.substr(colon + 1);
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) != 1)
      throw SettingsError("listen address " + text + ": " + host + " is not an IP address (names are not taken: give 127.0.0.1, 0.0.0.0 or [::1])");
  }
  listen.address = host;
  // Port 0: any free one, which the start line names.
  listen.port = static_cast<int>(parsecount(port, "the port of " + text, 0, 65535));
  return listen;
}

// Words are applied from left to right, and a config file's lines at the place where --config
// stands. So in "--config FILE --events 10" the 10 wins over the file, and in the other order the
// file wins.
Settings parsesettings(const std::vector<std::string>& arguments) {
  Settings settings;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    auto option = tools::splitoption(word);
    if (!option) throw SettingsError("unexpected argument \"" + word + "\"");
    std::string key = option->key;
    std::optional<std::string> value = option->value;
    if (key == "writes") {
      if (value) throw SettingsError("--writes takes no value");
      settings.writes = true;
      continue;
    }
    if (!valueoptions.count(key)) throw SettingsError("unknown option --" + key);
    if (!value) {
      if (i + 1 >= arguments.size()) throw SettingsError("--" + key + " needs " + valueoptions.at(key));
      // The increment consumes the next word, so the loop does not read it again as an option.
      value = arguments[++i];
    }
    if (key == "config") readconfig(settings, *value);
    else apply(settings, key, *value);
  }
  // Checked after the loop, because one may come from a config file and the other from the command
  // line.
  if (settings.tokenfile && settings.credentials)
    throw SettingsError("--token-file and --credentials both give the token: choose one");
  return settings;
}

}  // namespace web
