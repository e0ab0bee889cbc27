// SPDX-License-Identifier: MIT
#include "zebd/remoteport.h"

#include "zebd/client.h"
#include "zebd/portwire.h"

namespace zebd {

namespace {

using buslink::Speed;
using buslink::Status;
using nlohmann::json;

// Presents the ports of a bus behind a server as buslink::Port objects: an operation goes out as a
// JSON request over a shared Client, and the reply is read back into a Status and its values.
// open() leases the port before opening it, and close() gives the lease back. A ClientError ends
// here as a failed result and does not reach the caller. A reply without "status" counts as a
// fault. clientports() puts ports 1 to 3 on one connection.
Status statusof(const json& reply) { return statusfromtoken(reply.value("status", "fault")); }

class RemotePort final : public buslink::Port {
 public:
  RemotePort(std::shared_ptr<Client> client, int port) : client_(std::move(client)), port_(port) {}
  ~RemotePort() override {
    // close() catches ClientError itself, so a lost server does not throw out of the destructor.
    if (open_) (void)close();
  }

  Status open() override {
    try {
      // leased_ is set only after the call returned, so a refused lease is asked for again by the
      // next open(), while one already held is not taken twice.
      if (!leased_) {
        client_->call({{"op", "lease"}, {"port", port_}, {"ms", leaseidlems}});
        leased_ = true;
      }
      const json reply = call("open");
      // Set whatever status the reply carries, so the destructor still closes and releases the
      // port.
      open_ = true;
      canswitch_ = reply.value("canswitch", false);
      speed_ = reply.value("speed", "normal") == "overdrive" ? Speed::overdrive : Speed::normal;
      return statusof(reply);
    } catch (const ClientError&) {
      return Status::fault;
    }
  }

  Status close() override {
    if (!leased_) return Status::ok;
    Status status = Status::fault;
    try {
      // Stored before the release, so a release that throws does not hide how the close itself
      // went. Both flags are cleared either way, and the next open() leases anew.
      status = statusof(call("close"));
      client_->call({{"op", "release"}, {"port", port_}});
    } catch (const ClientError&) {
    }
    open_ = false;
    leased_ = false;
    return status;
  }

  Status reset() override { return guarded([&] { return statusof(call("reset")); }, Status::fault); }

  buslink::Slot bitslot(std::uint8_t bit) override {
    return guarded(
        [&] {
          // Only the lowest bit is sent: 0xFE goes out as 0, 0x03 as 1.
          const json reply = call("bit", {{"bit", bit & 1}});
          return buslink::Slot{static_cast<std::uint8_t>(reply.value("bit", 1)), statusof(reply)};
        },
        buslink::Slot{1, Status::fault});
  }

  std::uint8_t byteslot(std::uint8_t value, Status* status) override {
    // Stays a fault unless the body below got its reply; the caller may pass null when it does not
    // want the status.
    Status got = Status::fault;
    const std::uint8_t read = guarded(
        [&] {
          const json reply = call("byte", {{"value", value}});
          got = statusof(reply);
          return static_cast<std::uint8_t>(reply.value("value", 0xFF));
        },
        static_cast<std::uint8_t>(0xFF));
    if (status != nullptr) *status = got;
    return read;
  }

  buslink::SearchStep searchstep(std::uint8_t preferred) override {
    return guarded(
        [&] {
          const json reply = call("search", {{"preferred", preferred & 1}});
          return buslink::SearchStep{static_cast<std::uint8_t>(reply.value("bit", 1)),
                                     static_cast<std::uint8_t>(reply.value("complement", 1)),
                                     static_cast<std::uint8_t>(reply.value("direction", 0)), statusof(reply)};
        },
        buslink::SearchStep{1, 1, 0, Status::fault});
  }

  // A select is most of a program's round trips when made slot by slot: one exchange here.
  buslink::Replay replayrom(const buslink::RomData& rom, bool strict) override {
    if (!selectcall_) return Port::replayrom(rom, strict);
    // Not through guarded(), which drops the error: the catch needs its name to tell a refused
    // call from other failures. Those give notselected and leave selectcall_ set, so the next
    // select tries the call again.
    try {
      static constexpr char digits[] = "0123456789ABCDEF";
      std::string text;
      for (const std::uint8_t byte : rom) {
        // High half first: 0x2D becomes "2D", and eight bytes become 16 digits.
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
      }
      const json reply = call("select", {{"rom", text}, {"strict", strict}});
      return {statusof(reply), reply.value("walked", false)};
    } catch (const ClientError& error) {
      // A server without the call refuses it: make the slots one by one from then on.
      if (error.error() != "badargument") return {Status::notselected, false};
      selectcall_ = false;
      return Port::replayrom(rom, strict);
    }
  }

  // Known from the reply to open(); false before that.
  bool canswitchspeed() const override { return canswitch_; }

  Status setspeed(Speed speed) override {
    return guarded(
        [&] {
          const json reply = call("speed", {{"speed", speedtoken(speed)}});
          // Takes the speed the server reports, not the one asked for; anything but "overdrive"
          // counts as normal. After a ClientError speed_ keeps its old value.
          speed_ = reply.value("speed", "normal") == "overdrive" ? Speed::overdrive : Speed::normal;
          return statusof(reply);
        },
        Status::fault);
  }

  Speed speed() const override { return speed_; }

 private:
  json call(const char* what, json fields = json::object()) {
    // Written last, so these three names replace any the caller put in fields.
    fields["op"] = "port";
    fields["port"] = port_;
    fields["call"] = what;
    return client_->call(std::move(fields));
  }
  // A server that went away or refused is the master's own failure, as a lost adapter is.
  template <typename Body, typename Value>
  Value guarded(Body body, Value failed) {
    try {
      return body();
    } catch (const ClientError&) {
      return failed;
    }
  }

  std::shared_ptr<Client> client_;
  int port_;
  bool leased_ = false;
  bool open_ = false;
  bool canswitch_ = false;
  bool selectcall_ = true;
  Speed speed_ = Speed::normal;
};

}  // namespace

std::vector<std::unique_ptr<buslink::Port>> clientports(const std::string& socket) {
  return clientports(std::make_shared<Client>(Client::connect(socket)));
}

std::vector<std::unique_ptr<buslink::Port>> clientports(const std::shared_ptr<Client>& client) {
  std::vector<std::unique_ptr<buslink::Port>> ports;
  // Index 0 holds port 1. Nothing is sent here: the lease waits for open().
  for (int port = 1; port <= 3; ++port) ports.push_back(std::make_unique<RemotePort>(client, port));
  return ports;
}

}  // namespace zebd
