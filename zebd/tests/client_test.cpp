// SPDX-License-Identifier: MIT
// The client against a server of another protocol version, played by the test.
#include "serverfixture.h"

namespace zebd::testing {
namespace {

using nlohmann::json;

class OtherServer : public Served {
 protected:
  // Listens on `path`, greets the one client that comes with `greeting` and answers its
  // first request with `reply` (its id put in), then closes.
  static std::thread playserver(const std::string& path, const std::string& greeting, json reply);
};

std::thread OtherServer::playserver(const std::string& path, const std::string& greeting, json reply) {
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  EXPECT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(listen(listener, 1), 0);
  return std::thread([listener, greeting, reply]() mutable {
    const int fd = accept(listener, nullptr, nullptr);
    close(listener);
    if (fd < 0) return;
    sendall(fd, greeting + "\n");
    const std::string line = readline(fd);
    if (!line.empty()) {
      reply["id"] = json::parse(line)["id"];
      sendall(fd, reply.dump() + "\n");
    }
    close(fd);
  });
}

TEST_F(OtherServer, TheClientReadsTheErrorsOfProtocolOneAndRefusesANewerServerNamingBoth) {
  const std::string path = (folder / "old.sock").string();
  std::thread old = playserver(path, R"({"server": "zebd", "protocol": 1, "version": "0.0.9"})",
                               {{"ok", false}, {"error", "notfound"}, {"message", "no button 0C 99"}});
  Client client = Client::connect(path);
  try {
    client.call({{"op", "survey"}});
    ADD_FAILURE() << "a refusal taken as done";
  } catch (const ClientError& error) {
    EXPECT_EQ(error.error(), "notfound");
    EXPECT_STREQ(error.what(), "no button 0C 99");
  }
  old.join();
  std::filesystem::remove(path);

  std::thread newer = playserver(path, R"({"server": "zebd", "protocol": 3, "version": "9.0.0"})", json::object());
  try {
    Client::connect(path);
    ADD_FAILURE() << "a server of protocol 3 taken";
  } catch (const ClientError& error) {
    EXPECT_EQ(error.error(), "unavailable");
    EXPECT_EQ(std::string(error.what()), "zebd on " + path + " speaks protocol 3, this client 1 to 2");
  }
  newer.join();
}

TEST_F(Served, ARefusalIsTheErrorObjectEveryFacePrints) {
  start();
  Client client = connect();
  EXPECT_EQ(client.greeting()["protocol"], 2);
  try {
    client.call({{"op", "read"}, {"rom", "0C 99 00 00 00 00 00 22"}, {"page", 0}});
    ADD_FAILURE() << "a button that is not there read";
  } catch (const ClientError& error) {
    EXPECT_EQ(error.error(), "notfound");
    EXPECT_STREQ(error.what(), "no button 0C 99 00 00 00 00 00 22 on ports 1 to 3");
  }
}

}  // namespace
}  // namespace zebd::testing
