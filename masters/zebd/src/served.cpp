// SPDX-License-Identifier: MIT
#include "zebd/served.h"

#include <mutex>
#include <set>

#include "zebd/client.h"
#include "zebd/remoteport.h"

namespace zebd {

namespace {

using nlohmann::json;

// Gives access to a bus server's whole operations and to its events. Served sends operations over
// the Client it shares with the ports, while each subscribe() connects anew and hands that
// connection to an Events object, which owns it from then on. Both turn a ClientError into a
// buslink::ServedError with the same code and text, so callers see one kind of error.
class Events final : public buslink::ServedEvents {
 public:
  Events(Client client, json reply) : client_(std::move(client)), reply_(std::move(reply)) {}
  int fd() const override { return client_.fd(); }
  const json& subscribed() const override { return reply_; }
  std::optional<json> next(std::chrono::milliseconds timeout) override {
    try {
      return client_.nextevent(timeout);
    } catch (const ClientError& error) {
      throw buslink::ServedError(error.error(), error.what());
    }
  }

 private:
  Client client_;
  json reply_;
};

class Served final : public buslink::ServedBus {
 public:
  Served(std::shared_ptr<Client> client, std::string socket) : client_(std::move(client)), socket_(std::move(socket)) {
    // A server of before the whole operations names none: everything goes by its ports.
    const json& ops = client_->greeting().value("ops", json::array());
    // An "ops" that is no array leaves the set empty, and entries that are not strings are
    // skipped; has() then answers false for them.
    if (ops.is_array())
      for (const json& op : ops)
        if (op.is_string()) ops_.insert(op.get<std::string>());
  }

  bool has(std::string_view op) const override { return ops_.contains(std::string(op)); }

  json run(json request) override {
    // Lets one run() at a time use the client, so that requests from several threads do not mix.
    const std::lock_guard guard(lock_);
    try {
      return client_->call(std::move(request));
    } catch (const ClientError& error) {
      throw buslink::ServedError(error.error(), error.what());
    }
  }

  std::unique_ptr<buslink::ServedEvents> subscribe() override {
    try {
      Client events = Client::connect(socket_);
      // The first call on the new connection; its reply is kept for subscribed().
      json reply = events.call({{"op", "subscribe"}});
      return std::make_unique<Events>(std::move(events), std::move(reply));
    } catch (const ClientError& error) {
      throw buslink::ServedError(error.error(), error.what());
    }
  }

  std::string where() const override { return "zebd on " + socket_; }

 private:
  std::shared_ptr<Client> client_;
  std::string socket_;
  std::set<std::string, std::less<>> ops_;
  std::mutex lock_;
};

}  // namespace

ServedConnection connectserved(const std::string& socket) {
  auto client = std::make_shared<Client>(Client::connect(socket));
  ServedConnection connection;
  // The ports and Served each hold the shared pointer, so the connection lasts until the last of
  // them is gone.
  connection.ports = clientports(client);
  connection.served = std::make_shared<Served>(client, socket);
  return connection;
}

}  // namespace zebd
