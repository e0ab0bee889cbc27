// SPDX-License-Identifier: MIT
#include "hub.h"

#include <algorithm>
#include <vector>

#include "zebkit/json.h"

namespace web {

namespace {

// A client this far behind is cut off; it reconnects and is told the bus as it is then.
constexpr std::size_t mostqueued = 1000;

}  // namespace

std::string sseframe(const std::string& name, const nlohmann::json& data) {
  // dump() escapes control characters, so the data stays one line; bytes that are not UTF-8
  // (a path in a message) are replaced rather than thrown at.
  return "event: " + name + "\ndata: " + data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n\n";
}

std::deque<std::string> Subscriber::take(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  ready_.wait_for(lock, timeout, [this] { return !queue_.empty() || closed_; });
  std::deque<std::string> taken;
  taken.swap(queue_);
  return taken;
}

bool Subscriber::closed() {
  std::lock_guard lock(mutex_);
  return closed_ && queue_.empty();
}

Hub::Hub(std::size_t maxclients, std::size_t keptevents, bool writes)
    : maxclients_(maxclients), keptevents_(keptevents), writes_(writes), traffic_(nullptr) {}

void Hub::publishlocked(const std::string& name, const nlohmann::json& data) {
  const std::string frame = sseframe(name, data);
  for (const auto& subscriber : subscribers_) {
    std::lock_guard lock(subscriber->mutex_);
    if (subscriber->closed_) continue;
    if (subscriber->queue_.size() >= mostqueued) {
      subscriber->closed_ = true;
    } else {
      subscriber->queue_.push_back(frame);
    }
    subscriber->ready_.notify_one();
  }
}

nlohmann::json Hub::snapshotlocked() const {
  nlohmann::json ports = nlohmann::json::array();
  for (int port = zebkit::firstport; port <= zebkit::lastport; ++port) {
    std::vector<zebkit::Rom> roms;
    for (const auto& [bytes, button] : buttons_)
      if (button.port == port) roms.push_back(button.rom);
    std::sort(roms.begin(), roms.end(), [](const zebkit::Rom& a, const zebkit::Rom& b) { return a.busorderless(b); });
    nlohmann::json buttons = nlohmann::json::array();
    for (const zebkit::Rom& rom : roms) buttons.push_back(zebkit::buttonjson(rom));
    ports.push_back({{"port", port},
                     {"address", zebkit::portaddress(port)},
                     {"adapter", available_ && adapters_[static_cast<std::size_t>(port)]},
                     {"buttons", buttons}});
  }
  return {{"available", available_},
          {"why", available_ ? nlohmann::json(nullptr) : nlohmann::json(why_)},
          {"where", where_},
          {"writes", writes_},
          {"ports", ports}};
}

void Hub::busopened(std::shared_ptr<zebkit::Bus> bus, const std::array<bool, 4>& adapters, const std::string& where) {
  std::lock_guard lock(mutex_);
  bus_ = std::move(bus);
  available_ = true;
  where_ = where;
  adapters_ = adapters;
  // The new watcher's first arrivals say what is there now; the absence meanwhile was no leaving.
  buttons_.clear();
  publishlocked("bus", snapshotlocked());
}

void Hub::busgone(const std::string& why) {
  std::lock_guard lock(mutex_);
  const bool changed = available_ || why != why_;
  bus_.reset();
  available_ = false;
  why_ = why;
  if (changed) publishlocked("bus", snapshotlocked());
}

void Hub::event(const zebkit::Event& event) {
  std::lock_guard lock(mutex_);
  if (event.kind == zebkit::Event::Kind::arrived) buttons_[event.rom.bytes()] = {event.port, event.rom};
  else buttons_.erase(event.rom.bytes());
  nlohmann::json json = zebkit::eventjson(event);
  events_.push_back(json);
  while (events_.size() > keptevents_) events_.pop_front();
  publishlocked("event", json);
  // The port's buttons as they stand now, so that a page redraws the port from this alone.
  nlohmann::json port = snapshotlocked()["ports"][static_cast<std::size_t>(event.port - 1)];
  port["time"] = json["time"];
  publishlocked("port", port);
}

void Hub::traffic(nlohmann::json traffic) {
  std::lock_guard lock(mutex_);
  traffic_ = std::move(traffic);
  publishlocked("traffic", {{"time", traffic_["time"]}, {"operation", traffic_["operation"]}});
}

std::shared_ptr<zebkit::Bus> Hub::bus() {
  std::lock_guard lock(mutex_);
  return bus_;
}

std::optional<int> Hub::portof(const zebkit::Rom& rom) {
  std::lock_guard lock(mutex_);
  const auto found = buttons_.find(rom.bytes());
  if (found == buttons_.end()) return std::nullopt;
  return found->second.port;
}

nlohmann::json Hub::snapshot() {
  std::lock_guard lock(mutex_);
  return snapshotlocked();
}

nlohmann::json Hub::events() {
  std::lock_guard lock(mutex_);
  return nlohmann::json(std::vector<nlohmann::json>(events_.begin(), events_.end()));
}

nlohmann::json Hub::lasttraffic() {
  std::lock_guard lock(mutex_);
  return traffic_;
}

std::shared_ptr<Subscriber> Hub::subscribe() {
  std::lock_guard lock(mutex_);
  if (closed_) return nullptr;
  if (subscribers_.size() >= maxclients_) {
    // A client that went away is only found by writing to it: try them all now, so that a
    // place freed is found by the next one to ask.
    for (const auto& subscriber : subscribers_) {
      std::lock_guard inner(subscriber->mutex_);
      subscriber->queue_.push_back(": anyone there?\n\n");
      subscriber->ready_.notify_one();
    }
    return nullptr;
  }
  auto subscriber = std::make_shared<Subscriber>();
  subscriber->queue_.push_back("retry: 1000\n\n");
  subscriber->queue_.push_back(sseframe("bus", snapshotlocked()));
  subscribers_.push_back(subscriber);
  return subscriber;
}

void Hub::unsubscribe(const std::shared_ptr<Subscriber>& subscriber) {
  std::lock_guard lock(mutex_);
  subscribers_.remove(subscriber);
}

std::size_t Hub::subscribers() {
  std::lock_guard lock(mutex_);
  return subscribers_.size();
}

void Hub::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (const auto& subscriber : subscribers_) {
    std::lock_guard inner(subscriber->mutex_);
    subscriber->closed_ = true;
    subscriber->ready_.notify_one();
  }
}

}  // namespace web
