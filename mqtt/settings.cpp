// SPDX-License-Identifier: MIT
#include "settings.h"
#include "tools/service.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>

namespace mqtt {

namespace {

// Turns the command line and an optional config file into one checked Settings, or throws
// SettingsError with a message for the user. parsesettings walks the words from left to right and
// passes keys with their values to apply; readconfig feeds the file's lines to the same apply, so
// both sources meet the same checks. A later setting replaces an earlier one, whichever source it
// came from. haveurl travels along by reference, and a missing broker is reported only after the
// last word.
int parseport(const std::string& text, const std::string& url) {
  // At most five digits, so stoi cannot overflow; 70000 passes here and fails the range check
  // below. A URL ending in a bare colon arrives as empty text.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    throw SettingsError("broker URL " + url + ": the port is not a number");
  const int port = std::stoi(text);
  if (port < 1 || port > 65535) throw SettingsError("broker URL " + url + ": port " + text + " is out of range");
  return port;
}

// At most nine digits, so up to 999999999: stoull cannot overflow and the result fits even a
// 32-bit size_t. Callers pass 1 as least, which refuses 0.
std::uint64_t parsecount(const std::string& text, const std::string& what, std::uint64_t least) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    throw SettingsError(what + " must be a whole number, not \"" + text + "\"");
  const std::uint64_t value = std::stoull(text);
  if (value < least) throw SettingsError(what + " must be at least " + std::to_string(least));
  return value;
}

std::string hostname() {
  char name[256] = {};
  // The buffer is zeroed and its last byte withheld, so the text is terminated even if the name is
  // cut short.
  if (gethostname(name, sizeof name - 1) != 0) return "zebkit";
  std::string text(name);
  text = text.substr(0, text.find('.'));
  for (char& c : text)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) c = '_';
  return text.empty() ? "zebkit" : text;
}

// The options that take a value, and the flags.
const std::map<std::string, std::string> valueoptions = {
    {"url", "URL"},       {"prefix", "PREFIX"},     {"node", "NAME"},        {"credentials", "FILE"},
    {"cafile", "FILE"},   {"bus", "FORM"},          {"forget-after", "SECONDS"}, {"clock-interval", "SECONDS"},
    {"queue", "EVENTS"},  {"config", "FILE"}};

// Command line keys were checked against valueoptions before they get here; config lines were not,
// so for them the last branch catches unknown keys. "commands" with yes or no comes only from a
// config, since on the command line it is a flag handled earlier.
void apply(Settings& settings, bool& haveurl, const std::string& key, const std::string& value) {
  if (key == "url") {
    settings.broker = parseurl(value);
    haveurl = true;
  } else if (key == "prefix") {
    // The empty test must come first: front() and back() need a character. + and # are MQTT
    // wildcards, which a published topic may not hold.
    if (value.empty() || value.find_first_of("+#") != std::string::npos || value.front() == '/' || value.back() == '/')
      throw SettingsError("prefix \"" + value + "\" is not a topic prefix (no +, # or leading or trailing /)");
    settings.prefix = value;
  } else if (key == "node") {
    if (!validname(value)) throw SettingsError("node name \"" + value + "\" may hold only letters, digits, - and _");
    settings.node = value;
  } else if (key == "credentials") {
    settings.credentials = value;
  } else if (key == "cafile") {
    settings.cafile = value;
  } else if (key == "bus") {
    if (value.empty()) throw SettingsError("--bus needs a bus form");
    settings.bus = value;
  } else if (key == "forget-after") {
    settings.forgetafter = std::chrono::seconds(parsecount(value, "forget-after", 1));
  } else if (key == "clock-interval") {
    settings.clockinterval = std::chrono::seconds(parsecount(value, "clock-interval", 1));
  } else if (key == "queue") {
    settings.queuebound = parsecount(value, "queue", 1);
  } else if (key == "commands") {
    if (value != "yes" && value != "no") throw SettingsError("commands must be yes or no");
    settings.commands = value == "yes";
  } else {
    throw SettingsError("unknown setting " + key);
  }
}

void readconfig(Settings& settings, bool& haveurl, const std::string& path) {
  auto lines = tools::readsettings(path);
  if (!lines) throw SettingsError(lines.reason());
  for (const tools::SettingLine& line : *lines) {
    // Keeps a config from pulling in another; apply would call the key unknown, this names the
    // real reason.
    if (line.key == "config") throw SettingsError(line.where + ": config in a config");
    try {
      apply(settings, haveurl, line.key, line.value);
    } catch (const SettingsError& error) {
      throw SettingsError(line.where + ": " + error.what());
    }
  }
}

}  // namespace

bool validname(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  // The cast matters: isalnum is undefined for a negative char, which a byte above 127 can be.
  for (const char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
  return true;
}

BrokerUrl parseurl(const std::string& text) {
  BrokerUrl url;
  std::string rest;
  if (text.starts_with("mqtt://")) {
    rest = text.substr(7);
  } else if (text.starts_with("mqtts://")) {
    rest = text.substr(8);
    url.tls = true;
    url.port = 8883;
  } else {
    throw SettingsError("broker URL " + text + ": it must begin with mqtt:// or mqtts://");
  }
  // Drops one slash only, so a second one is still refused as a path.
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  if (rest.find('@') != std::string::npos)
    throw SettingsError("broker URL " + text + ": give the user name and password in a --credentials file, not in the URL");
  if (rest.find('/') != std::string::npos) throw SettingsError("broker URL " + text + ": a path is not allowed");
  // Brackets set an IPv6 address apart, whose own colons would otherwise be taken for the start of
  // the port.
  if (!rest.empty() && rest.front() == '[') {
    const auto close = rest.find(']');
    if (close == std::string::npos) throw SettingsError("broker URL " + text + ": unclosed [");
    url.host = rest.substr(1, close - 1);
    rest = rest.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') throw SettingsError("broker URL " + text + ": text after the host");
      url.port = parseport(rest.substr(1), text);
    }
  } else {
    const auto colon = rest.find(':');
    url.host = rest.substr(0, colon);
    if (colon != std::string::npos) url.port = parseport(rest.substr(colon + 1), text);
  }
  if (url.host.empty()) throw SettingsError("broker URL " + text + ": no host");
  return url;
}

Credentials readcredentials(const std::string& path) {
  auto lines = tools::readsecrets(path, "credentials file");
  if (!lines) throw SettingsError(lines.reason());
  // A missing second line leaves the password empty, lines after it are ignored, and an empty user
  // name is refused.
  Credentials credentials;
  if (lines->size() > 0) credentials.username = (*lines)[0];
  if (lines->size() > 1) credentials.password = (*lines)[1];
  if (credentials.username.empty())
    throw SettingsError("credentials file " + path + ": the first line must be the user name");
  return credentials;
}

Settings parsesettings(const std::vector<std::string>& arguments) {
  Settings settings;
  bool haveurl = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    auto option = tools::splitoption(word);
    if (!option) throw SettingsError("unexpected argument \"" + word + "\"");
    std::string key = option->key;
    std::optional<std::string> value = option->value;
    // Handled before the value logic, so that a flag does not swallow the next word.
    if (key == "mqtt-commands" || key == "commands") {
      if (value) throw SettingsError("--" + key + " takes no value");
      settings.commands = true;
      continue;
    }
    if (key == "mqtt") key = "url";
    if (!valueoptions.count(key)) throw SettingsError("unknown option --" + key);
    if (!value) {
      if (i + 1 >= arguments.size()) throw SettingsError("--" + key + " needs " + valueoptions.at(key));
      // Steps over the value, so the loop does not read it as an option.
      value = arguments[++i];
    }
    if (key == "config") readconfig(settings, haveurl, *value);
    else apply(settings, haveurl, key, *value);
  }
  if (!haveurl) throw SettingsError("no broker: give --url mqtt://HOST[:PORT]");
  // Empty means not given, because apply refuses an empty node name.
  if (settings.node.empty()) settings.node = hostname();
  return settings;
}

}  // namespace mqtt
