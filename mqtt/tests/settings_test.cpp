// SPDX-License-Identifier: MIT
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "settings.h"
#include "topics.h"

namespace {

// Checks how broker URLs, the credentials file, and options mixed with a config file are read, and
// which topics and discovery documents follow from a ROM. The tests call the functions directly,
// with no broker or bus, and expect refused input to throw SettingsError. Those that need a file
// write it to the temporary folder under a name ending in the process id, so that test processes
// running at once do not share it.
TEST(BrokerUrl, TakesHostPortAndScheme) {
  struct Case {
    const char* text;
    const char* host;
    int port;
    bool tls;
  };
  // The first and third cases give no port and so pin the defaults, 1883 for mqtt and 8883 for
  // mqtts. The second shows that a lone trailing slash is accepted, the last that an IPv6 host
  // loses its brackets: [::1]:9000 gives ::1 and 9000.
  for (const Case& c : {Case{"mqtt://localhost", "localhost", 1883, false}, Case{"mqtt://10.0.0.2:1884/", "10.0.0.2", 1884, false},
                        Case{"mqtts://broker.example", "broker.example", 8883, true},
                        Case{"mqtts://[::1]:9000", "::1", 9000, true}}) {
    const mqtt::BrokerUrl url = mqtt::parseurl(c.text);
    EXPECT_EQ(url.host, c.host) << c.text;
    EXPECT_EQ(url.port, c.port) << c.text;
    EXPECT_EQ(url.tls, c.tls) << c.text;
  }
}

TEST(BrokerUrl, RefusesWhatItCannotUse) {
  // Ports 0 and 65536 lie just outside the range 1 to 65535, and 1a must not pass as 1. A path
  // after the host is refused, unlike the bare slash above.
  for (const char* text : {"http://x", "mqtt://", "mqtt://x:0", "mqtt://x:65536", "mqtt://x:1a", "mqtt://x/topic",
                           "mqtt://user:secret@x"}) {
    EXPECT_THROW(mqtt::parseurl(text), mqtt::SettingsError) << text;
  }
  // The refusal has to point to the option that takes a password instead. Without a throw this
  // block would check nothing, but the loop above already fails then.
  try {
    mqtt::parseurl("mqtt://user:secret@x");
  } catch (const mqtt::SettingsError& error) {
    EXPECT_NE(std::string(error.what()).find("--credentials"), std::string::npos) << error.what();
  }
}

class CredentialsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = std::filesystem::temp_directory_path() / ("zeb-mqtt-credentials-" + std::to_string(getpid()));
    std::ofstream(path_) << "reader\nsecret\n";
  }
  void TearDown() override { std::filesystem::remove(path_); }
  std::filesystem::path path_;
};

TEST_F(CredentialsFile, ReadOnlyWhenPrivate) {
  // Set explicitly, because the mode of a file made by ofstream depends on the umask.
  chmod(path_.c_str(), 0600);
  const mqtt::Credentials credentials = mqtt::readcredentials(path_);
  EXPECT_EQ(credentials.username, "reader");
  EXPECT_EQ(credentials.password, "secret");
  // Each mode lets in someone besides the owner: 0640 the group to read, 0604 everyone else to
  // read, 0660 the group to write as well.
  for (const mode_t mode : {0640, 0604, 0660}) {
    chmod(path_.c_str(), mode);
    EXPECT_THROW(mqtt::readcredentials(path_), mqtt::SettingsError) << std::oct << mode;
  }
}

TEST(Settings, OptionsConfigAndDefaults) {
  const auto folder = std::filesystem::temp_directory_path();
  const auto config = folder / ("zeb-mqtt-config-" + std::to_string(getpid()));
  std::ofstream(config) << "# a reader\nurl = mqtt://127.0.0.1:1999\nprefix = site/doors\nforget-after = 60\ncommands = yes\n";
  const mqtt::Settings settings = mqtt::parsesettings({"--config", config.string(), "--node", "door-1"});
  std::filesystem::remove(config);
  EXPECT_EQ(settings.broker.port, 1999);
  EXPECT_EQ(settings.prefix, "site/doors");
  EXPECT_EQ(settings.node, "door-1");
  EXPECT_EQ(settings.forgetafter.count(), 60);
  EXPECT_TRUE(settings.commands);

  // With no node given, the default one must pass validname itself.
  const mqtt::Settings plain = mqtt::parsesettings({"--mqtt=mqtt://h"});
  EXPECT_FALSE(plain.commands) << "commands from the broker are off by default";
  EXPECT_TRUE(mqtt::validname(plain.node)) << plain.node;

  // A slash in the node would add a topic level, and # is a wildcard that MQTT does not allow in a
  // topic published to.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{}, {"--url"}, {"--url", "mqtt://h", "--node", "a/b"}, {"--url", "mqtt://h", "--prefix", "a/#"},
        {"--url", "mqtt://h", "--queue", "0"}, {"--url", "mqtt://h", "--password", "x"}, {"--url", "mqtt://h", "extra"}}) {
    // back() on an empty vector is undefined, and the first list is empty.
    EXPECT_THROW(mqtt::parsesettings(bad), mqtt::SettingsError) << (bad.empty() ? "" : bad.back());
  }
}

TEST(Topics, DiscoveryPointsAtTheStateTopics) {
  const mqtt::Topics topics("zebkit", "door1");
  const zebkit::Rom clock = zebkit::Rom::parse("04 3C 1A 00 00 00 00");
  const zebkit::Rom memory = zebkit::Rom::parse("0C 01 00 00 00 00 00");
  // Seven bytes are parsed and eight come out, so topics carry the last byte, A5, too.
  EXPECT_EQ(mqtt::romid(clock), "043C1A00000000A5");
  EXPECT_EQ(topics.presence(clock), "zebkit/door1/button/043C1A00000000A5/presence");
  // ASSERT, because the lines below index both entries.
  ASSERT_EQ(topics.buttonconfigs(clock).size(), 2u);
  EXPECT_EQ(topics.buttonconfigs(clock)[0], "homeassistant/binary_sensor/door1_043C1A00000000A5/presence/config");
  EXPECT_EQ(topics.buttonconfigs(clock)[1], "homeassistant/sensor/door1_043C1A00000000A5/clock/config");
  EXPECT_EQ(topics.buttonconfigs(memory).size(), 1u) << "only clock buttons have a clock sensor";
  EXPECT_EQ(topics.presenceconfig(clock)["state_topic"], topics.presence(clock));
  EXPECT_EQ(topics.clockconfig(clock)["state_topic"], topics.clock(clock));
  EXPECT_EQ(topics.clockconfig(clock)["device_class"], "timestamp");
  EXPECT_EQ(topics.tagscannerconfig()["topic"], topics.tag());
  EXPECT_NE(topics.presenceconfig(clock)["unique_id"], topics.presenceconfig(memory)["unique_id"]);
  EXPECT_EQ(mqtt::isotime(std::chrono::sys_seconds(std::chrono::seconds(1798675200))), "2026-12-31T00:00:00Z");
}

}  // namespace
