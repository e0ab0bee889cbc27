// SPDX-License-Identifier: MIT
#include "topics.h"

#include <cstdio>
#include <ctime>

#include "vocabulary/json.h"

namespace mqtt {

// Builds the MQTT topic names of one node and the JSON documents that tell Home Assistant how to
// read them. State topics hang under base(), while discovery topics start with homeassistant/ and
// name a button by objectid(). The documents take their state topics from the same methods that
// name them, so the two cannot drift apart. Nothing here publishes, and the methods leave the
// object unchanged.
Topics::Topics(std::string prefix, std::string node) : prefix_(std::move(prefix)), node_(std::move(node)) {}

std::string Topics::availability() const { return base() + "/availability"; }
std::string Topics::events() const { return base() + "/event"; }
std::string Topics::tag() const { return base() + "/tag"; }
std::string Topics::presence(const zebkit::Rom& rom) const { return base() + "/button/" + romid(rom) + "/presence"; }
std::string Topics::clock(const zebkit::Rom& rom) const { return base() + "/button/" + romid(rom) + "/clock"; }
std::string Topics::dropped() const { return base() + "/dropped"; }
std::string Topics::commands() const { return base() + "/command"; }
std::string Topics::replies() const { return base() + "/reply"; }

// Node and ROM together keep a button apart when two nodes see it: at door1, 043C1A00000000A5
// becomes door1_043C1A00000000A5. Discovery topics and unique_ids contain this text, so changing
// its form makes Home Assistant see new entities.
std::string Topics::objectid(const zebkit::Rom& rom) const { return node_ + "_" + romid(rom); }

// Presence comes first and the clock, if there is one, second; the tests index the list in that
// order.
std::vector<std::string> Topics::buttonconfigs(const zebkit::Rom& rom) const {
  std::vector<std::string> topics = {"homeassistant/binary_sensor/" + objectid(rom) + "/presence/config"};
  if (zebkit::isclockfamily(rom.family())) topics.push_back("homeassistant/sensor/" + objectid(rom) + "/clock/config");
  return topics;
}

std::string Topics::tagconfig() const { return "homeassistant/tag/" + node_ + "_reader/config"; }

// The presence and clock sensors of a button carry the same identifiers, which groups them under
// one device. via_device must equal the identifier in tagscannerconfig(), or the link to the
// reader is lost.
nlohmann::json Topics::device(const zebkit::Rom& rom) const {
  return {{"identifiers", {"zebkit_" + objectid(rom)}},
          {"name", rom.familyname() + " " + romid(rom)},
          {"model", rom.familyname()},
          {"via_device", "zebkit_" + node_}};
}

nlohmann::json Topics::presenceconfig(const zebkit::Rom& rom) const {
  return {{"name", "Presence"},
          {"unique_id", "zebkit_" + objectid(rom) + "_presence"},
          {"device_class", "presence"},
          {"state_topic", presence(rom)},
          {"payload_on", "ON"},
          {"payload_off", "OFF"},
          {"availability_topic", availability()},
          {"device", device(rom)}};
}

nlohmann::json Topics::clockconfig(const zebkit::Rom& rom) const {
  return {{"name", "Clock"},
          {"unique_id", "zebkit_" + objectid(rom) + "_clock"},
          {"device_class", "timestamp"},
          {"state_topic", clock(rom)},
          {"availability_topic", availability()},
          {"device", device(rom)}};
}

nlohmann::json Topics::tagscannerconfig() const {
  return {{"topic", tag()},
          {"value_template", "{{ value }}"},
          {"device", {{"identifiers", {"zebkit_" + node_}}, {"name", "zebkit reader " + node_}}}};
}

std::string romid(const zebkit::Rom& rom) {
  std::string text;
  for (const std::uint8_t byte : rom.bytes()) {
    // Two hex digits and the terminating null.
    char digits[3];
    std::snprintf(digits, sizeof digits, "%2.2X", byte);
    text += digits;
  }
  return text;
}

std::string isotime(std::chrono::sys_seconds time) { return vocabulary::timetext(time); }

nlohmann::json eventjson(std::chrono::sys_seconds time, const char* what, int port, const zebkit::Rom& rom) {
  return vocabulary::eventjson(what, time, port, rom.bytes());
}

}  // namespace mqtt
