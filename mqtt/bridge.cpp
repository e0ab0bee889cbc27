// SPDX-License-Identifier: MIT
#include "bridge.h"

#include <cstdio>
#include <iostream>

#include <nlohmann/json.hpp>

#include "vocabulary/hex.h"
#include "vocabulary/text.h"
#include "zebkit/json.h"

namespace mqtt {

using namespace std::chrono;

namespace {

// A request names the button by its full ROM; its answer goes back with the request's id.
nlohmann::json reply(const nlohmann::json& request, bool ok) {
  nlohmann::json answer = {{"ok", ok}};
  // Text that did not parse is no object, so its answer carries no id.
  if (request.is_object() && request.contains("id")) answer["id"] = request["id"];
  return answer;
}

// Printable in a log line whatever the broker sent: no byte a terminal acts on, no
// character that hides or reorders the line, bounded.
std::string logtext(const std::string& text) { return vocabulary::printable(text, 64); }

std::vector<std::uint8_t> hexbytes(const std::string& text) {
  vocabulary::HexFault fault;
  std::vector<std::uint8_t> bytes = vocabulary::readhex(text, fault);
  if (fault.kind != vocabulary::HexFault::Kind::none) throw zebkit::Error(zebkit::ErrorKind::badargument, "data is not hex");
  return bytes;
}

}  // namespace

Bridge::Bridge(const Settings& settings, Client& client, zebkit::Bus& bus)
    : settings_(settings), topics_(settings.prefix, settings.node), client_(client), bus_(bus) {}

bool Bridge::publish(Pending& pending) {
  // sent moves on only after the client took the message, so a later call resumes where this one
  // stopped: an arrival whose event went out but whose tag did not has sent = 1, and only the tag
  // follows.
  while (pending.sent < pending.messages.size()) {
    const Message& message = pending.messages[pending.sent];
    if (!client_.publish(message.topic, message.payload, 1, false)) return false;
    ++pending.sent;
  }
  return true;
}

void Bridge::send(std::vector<Message> messages) {
  Pending pending{std::move(messages)};
  // Sent directly only when nothing waits, or it would overtake older events.
  if (pending_.empty() && publish(pending)) return;
  // An event half sent when the broker went is kept whole: the rest of it goes first.
  if (pending.sent == 0 && pending_.size() >= settings_.queuebound) {
    // The new event is the one lost; those already queued stay. Clearing droppedsent_ makes
    // flush() report the count.
    ++dropped_;
    droppedsent_ = false;
    return;
  }
  pending_.push_back(std::move(pending));
}

void Bridge::state(const std::string& topic, const std::string& payload) { client_.publish(topic, payload, 1, true); }

void Bridge::flush() {
  while (!pending_.empty() && publish(pending_.front())) pending_.pop_front();
  if (!droppedsent_ && client_.connected()) {
    // dropped_ is a running total that is not reset after the report: 3 lost, then 2 more, is
    // published as 5.
    state(topics_.dropped(), std::to_string(dropped_));
    std::cerr << "zeb-mqtt: " << dropped_ << " events were dropped while the broker was away\n";
    droppedsent_ = true;
  }
}

void Bridge::announce(const zebkit::Rom& rom, const Button& button) {
  const std::vector<std::string> configs = topics_.buttonconfigs(rom);
  state(configs[0], topics_.presenceconfig(rom).dump());
  if (configs.size() > 1) state(configs[1], topics_.clockconfig(rom).dump());
  state(topics_.presence(rom), button.present ? "ON" : "OFF");
  // Repeats the last reading without going to the bus; a button not read yet has none.
  if (button.published) state(topics_.clock(rom), isotime(*button.published));
}

void Bridge::onserver(bool available) {
  serveraway_ = !available;
  state(topics_.availability(), available ? "online" : "offline");
}

void Bridge::announce() {
  // The broker may have put the retained last will, "offline", on this topic when the connection
  // broke, so each connect states it again.
  state(topics_.availability(), serveraway_ ? "offline" : "online");
  state(topics_.tagconfig(), topics_.tagscannerconfig().dump());
  for (const auto& [bytes, button] : buttons_) announce(zebkit::Rom(bytes), button);
}

void Bridge::forget(const zebkit::Rom& rom) {
  // An empty retained payload makes the broker delete the message it kept for the topic.
  for (const std::string& topic : topics_.buttonconfigs(rom)) state(topic, "");
  state(topics_.presence(rom), "");
  if (zebkit::isclockfamily(rom.family())) state(topics_.clock(rom), "");
}

void Bridge::readclock(const zebkit::Rom& rom, Button& button, sys_seconds now) {
  // Set before the read, so one that fails also waits a full interval. Otherwise the button would
  // stay due and nextdue() would give the main loop no time to sleep.
  button.nextread = now + settings_.clockinterval;
  try {
    zebkit::Session session = bus_.session(button.port);
    zebkit::ClockButton clock(session, rom);
    const sys_seconds time = clock.registers().clock();
    button.published = time;
    button.publishedat = now;
    state(topics_.clock(rom), isotime(time));
  } catch (const zebkit::Error& error) {
    // Gone between the watch and the read: the watch tells the leaving.
    std::cerr << "zeb-mqtt: reading the clock of " << rom.text() << ": " << error.what() << '\n';
  }
}

void Bridge::onevent(sys_seconds time, int port, const zebkit::Rom& rom, bool arrived) {
  Button& button = buttons_[rom.bytes()];
  // Must be read before the port is stored: a ROM not in the map gets a new entry with port 0. A
  // button that tick() has forgotten counts as new again.
  const bool known = button.port != 0;
  button.port = port;
  button.present = arrived;
  if (!arrived) button.lefttime = time;
  std::vector<Message> messages = {{topics_.events(), eventjson(time, arrived ? "arrived" : "left", port, rom).dump()}};
  if (arrived) messages.push_back({topics_.tag(), romid(rom)});
  send(std::move(messages));
  // A new button needs its discovery configs, and announce() sends its presence along with them. A
  // known one needs only the presence.
  if (!known) {
    announce(rom, button);
  } else {
    state(topics_.presence(rom), arrived ? "ON" : "OFF");
  }
  if (arrived && zebkit::isclockfamily(rom.family())) readclock(rom, button, time);
}

void Bridge::oninbound(const Inbound& inbound, sys_seconds now) {
  if (inbound.kind == Inbound::connected) {
    // States go first, so the configs are published before the events that were waiting.
    announce();
    flush();
    return;
  }
  if (inbound.topic == homeassistantstatus) {
    if (inbound.payload == "online") announce();
    return;
  }
  // The setting is checked here too, not just when subscribing: the broker keeps this client's
  // session, so a subscription made by an earlier run can still bring messages.
  if (inbound.topic == topics_.commands() && settings_.commands) command(inbound.payload, now);
}

void Bridge::command(const std::string& payload, sys_seconds now) {
  // With exceptions off, bad JSON gives a discarded value. It is no object, so it ends in the
  // badargument answer below.
  nlohmann::json request = nlohmann::json::parse(payload, nullptr, false);
  nlohmann::json answer = reply(request, false);
  const std::string client =
      request.is_object() && request.contains("client") && request["client"].is_string() ? request["client"].get<std::string>()
                                                                                          : "(none given)";
  try {
    if (!request.is_object() || !request.contains("op") || !request["op"].is_string() || !request.contains("rom") ||
        !request["rom"].is_string())
      throw zebkit::Error(zebkit::ErrorKind::badargument, "a request is an object with \"op\" and \"rom\"");
    const std::string op = request["op"];
    const zebkit::Rom rom = zebkit::Rom::parse(request["rom"].get<std::string>());
    std::cerr << "zeb-mqtt: request from client " << logtext(client) << ": " << logtext(op) << " " << rom.text() << '\n';
    const auto found = buttons_.find(rom.bytes());
    // A button that has left is still in the map until tick() forgets it, but its port is out of
    // date, so it is looked up like an unseen one.
    Button* button = found != buttons_.end() && found->second.present ? &found->second : nullptr;
    // One the watch has not seen (yet): the bus answers, with the API's own notfound when
    // it is not there, as every face words it.
    const int port = button != nullptr ? button->port : bus_.locate(rom);
    {
      // The session ends before the clock is read again on a session of its own.
      zebkit::Session session = bus_.session(port);
      if (op == "setclock") {
        // Without "time" the clock is set to the host's time.
        sys_seconds time = now;
        if (request.contains("time")) {
          // Negative numbers and fractions are not unsigned and are refused. 4294967295 passes,
          // 4294967296 does not.
          if (!request["time"].is_number_unsigned() || request["time"].get<std::uint64_t>() > 0xFFFFFFFFu)
            throw zebkit::Error(zebkit::ErrorKind::badargument, "\"time\" is seconds since 1970 that fit 32 bits");
          time = sys_seconds(seconds(request["time"].get<std::int64_t>()));
        }
        zebkit::ClockButton(session, rom).setclock(time);
      } else if (op == "writepage") {
        if (!request.contains("page") || !request["page"].is_number_unsigned() || !request.contains("data") ||
            !request["data"].is_string())
          throw zebkit::Error(zebkit::ErrorKind::badargument, "writepage needs \"page\" and \"data\" (64 hex digits)");
        const std::vector<std::uint8_t> bytes = hexbytes(request["data"]);
        if (bytes.size() != 32) throw zebkit::Error(zebkit::ErrorKind::badargument, "\"data\" must be 32 bytes");
        // Compared at 64 bits before the cast to int, which would turn 4294967296 into page 0.
        const auto page = request["page"].get<std::uint64_t>();
        if (page > 255) throw zebkit::Error(zebkit::ErrorKind::badargument, "page out of range");
        std::array<std::uint8_t, 32> data{};
        std::copy(bytes.begin(), bytes.end(), data.begin());
        if (zebkit::isclockfamily(rom.family())) zebkit::ClockButton(session, rom).writepage(static_cast<int>(page), data);
        else zebkit::MemoryButton(session, rom).writepage(static_cast<int>(page), data);
      } else {
        // Subkeys are not offered: their passwords would travel through the broker.
        throw zebkit::Error(zebkit::ErrorKind::badargument, "unknown op \"" + logtext(op) + "\" (setclock, writepage)");
      }
    }
    // Set before the clock is read back: readclock() handles its own zebkit::Error, so a failed
    // reading does not turn a clock that was set into a failed request.
    answer["ok"] = true;
    if (op == "setclock" && button != nullptr) readclock(rom, *button, now);
  } catch (const zebkit::Error& error) {
    answer["error"] = zebkit::errorjson(error);
    std::cerr << "zeb-mqtt: request from client " << logtext(client) << " failed: "
              << vocabulary::terminalsafe(error.what(), 480) << '\n';
  }
  // Reached on success and on a zebkit::Error alike. Replies are not queued: one the client cannot
  // publish is gone.
  client_.publish(topics_.replies(), answer.dump(), 1, false);
}

void Bridge::tick(sys_seconds now) {
  for (auto it = buttons_.begin(); it != buttons_.end();) {
    const zebkit::Rom rom(it->first);
    Button& button = it->second;
    // With 86400 seconds, a button that left at 1000 is forgotten from 87400 on. Its retained
    // topics are cleared before the entry goes, and erase() gives the next valid iterator.
    if (!button.present && now - button.lefttime >= settings_.forgetafter) {
      forget(rom);
      it = buttons_.erase(it);
      continue;
    }
    if (button.present && zebkit::isclockfamily(rom.family()) && now >= button.nextread) readclock(rom, button, now);
    ++it;
  }
  // Runs on each tick, so events left over from a failed publish are tried again without waiting
  // for a new connect.
  flush();
}

sys_seconds Bridge::nextdue() const {
  // Stays at the maximum when nothing is due; the main loop caps its wait at 60 seconds.
  sys_seconds due = sys_seconds::max();
  for (const auto& [bytes, button] : buttons_) {
    // These two cases must match the conditions in tick(). A time given here that tick() does not
    // act on would stay in the past and keep the main loop from sleeping.
    if (!button.present) due = std::min(due, button.lefttime + settings_.forgetafter);
    else if (zebkit::isclockfamily(bytes[0])) due = std::min(due, button.nextread);
  }
  return due;
}

}  // namespace mqtt
