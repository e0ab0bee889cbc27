// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace {

// The program itself, on a bus file.
class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() /
             ("busprobe-test-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  // Runs busprobe with ZEB_BUS set as given; returns the exit status, fills out and err.
  int run(const std::string& zebbus, const std::string& args = "") {
    const std::string command = "ZEB_BUS='" + zebbus + "' HOME='" + folder.string() + "' XDG_STATE_HOME= " +
                                BUSPROBE_BINARY + " " + args + " >'" + (folder / "out").string() + "' 2>'" +
                                (folder / "err").string() + "'";
    const int status = std::system(command.c_str());
    out = slurp(folder / "out");
    err = slurp(folder / "err");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  static std::string slurp(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  void write(const std::string& name, const std::string& text) { std::ofstream(folder / name) << text; }

  std::filesystem::path folder;
  std::string out, err;
};

TEST_F(Program, CreatesTheDemoBusAndSurveysIt) {
  const std::string path = (folder / "sub" / "bus.json").string();
  EXPECT_EQ(run("sim:" + path), 0);
  EXPECT_NE(out.find("Rom Data: 04 3C 1A 00 00 00 00 A5 "), std::string::npos);
  EXPECT_NE(out.find("Rom Data: 01 A0 B1 C2 D3 E4 F5 25 "), std::string::npos);
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const auto document = nlohmann::json::parse(slurp(path));
  EXPECT_EQ(document["format"], 1);
}

TEST_F(Program, DefaultBusLivesInTheStateFolder) {
  EXPECT_EQ(run("sim"), 0);
  EXPECT_TRUE(std::filesystem::exists(folder / ".local/state/zebkit/bus.json"));
  EXPECT_EQ(err, "");
}

TEST_F(Program, BadBusFilesAreRefusedAndLeftAlone) {
  struct Case {
    std::string text;
    std::string complaint;
  };
  std::string ones = "1";
  for (int i = 0; i < 500000; ++i) ones += ",1";
  const Case cases[] = {
      {"{not json", "is not valid JSON"},
      {R"({"format": 2, "ports": []})", "\"format\" must be 1"},
      {R"({"format": 1, "loop_ns": 0})", "loop_ns"},
      {R"({"format": 1, "loop_ns": -5})", "loop_ns"},
      {R"({"format": 1, "ports": [{"port": 4}]})", "port 4"},
      {R"({"format": 1, "ports": [{"port": 4294967297}]})", "port 4294967297: ports are 1, 2 and 3"},
      {R"({"format": 1, "ports": [{"port": 1}, {"port": 1}]})", "port 1 is listed twice"},
      {R"({"format": 1, "ports": [{"port": 1, "devices": [{"rom": "04 3C"}]}]})", "port 1, device 1: rom '04 3C': 7 or 8 bytes"},
      {R"({"format": 1, "ports": [{"port": 2, "devices": [{"rom": "01 00 00 00 00 00 00"}, {"rom": "04 3C 1A 00 00 00 0G"}]}]})",
       "port 2, device 2: rom '04 3C 1A 00 00 00 0G': 'G' is not a hex digit"},
      {R"({"format": 1, "ports": [{"port": 1, "devices": [{"rom": "01 02 03 04 05 06 07", "overdrive": 3}]}]})",
       "port 1, device 1: overdrive"},
      {R"({"format": 1, "ports": [{"port": 3, "devices": [{"serial": 5}]}]})", "port 3, device 1: needs a \"rom\""},
      // Numbers out of range, also those beyond int64 that would read as negative.
      {R"({"format": 1, "ports": [{"port": 1, "devices": [{"rom": "04 3C 1A 00 00 00 00", "saved_at": 18446744073709551615}]}]})",
       "saved_at: expected calendar seconds from 0 to 253402300799"},
      {R"({"format": 1, "ports": [{"port": 1, "devices": [{"rom": "04 3C 1A 00 00 00 00", "saved_at": -9223372036854775808}]}]})",
       "saved_at: expected calendar seconds"},
      {R"({"format": 1, "ports": [{"port": 1, "devices": [{"rom": "01 02 03 04 05 06 07", "faults": {"leave_after": 9223372036854775807, "back_after": 9223372036854775807}}]}]})",
       "\" must be a count from 0 to 1000000000000000000"},
      {R"({"format": 1, "ports": [{"port": 1, "faults": {"adapter_stops_after": 18446744073709551615}}]})",
       "fault \"adapter_stops_after\" must be a count"},
      // Outside text is quoted with visible escapes, so the error stays one line and harmless.
      {"{\"format\": 1, \"ports\": [{\"port\": 1, \"devices\": [{\"rom\": \"04\\n\\u001b[2J\\u202e\"}]}]}",
       "rom '04\\n\\x1B[2J\\u{202E}': '\\x1B' is not a hex digit"},
      {"{\"format\": 1, \"ports\": [{\"port\": 1, \"devices\": [{\"rom\": \"" + std::string(1 << 20, 'A') + "Z\"}]}]}",
       "rom 'AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA...': 'Z' is not a hex digit"},
      {"{\"format\": 1, \"x\": \"" + std::string(1 << 20, 'A') + "\u0001\"}", "is not valid JSON"},
      // Limits, checked before the document is built.
      {std::string(1000000, '[') + std::string(1000000, ']'), "more than 64 levels deep, the limit"},
      {"{\"format\": 1, \"x\": " + std::string(63, '[') + std::string(63, ']') + ", \"y\": " + std::string(64, '[') +
           std::string(64, ']') + "}",
       "more than 64 levels deep"},
      {"{\"format\": 1}" + std::string((16 << 20) - 12, ' '), "is too large: a bus file holds at most 16 MiB"},
      // 1 MB on disk, 60 MB pretty-printed: each number on a line of its own, 120 columns in.
      {"{\"format\": 1, \"x\": " + std::string(59, '[') + ones + std::string(59, ']') + "}", "would be too large when saved"},
  };
  for (const Case& c : cases) {
    write("bad.json", c.text);
    const std::string shown = c.text.substr(0, 200);
    EXPECT_EQ(run("sim:" + (folder / "bad.json").string()), 2) << shown;
    EXPECT_NE(err.find("busprobe: bus file " + (folder / "bad.json").string()), std::string::npos) << err.substr(0, 400);
    EXPECT_NE(err.find(c.complaint), std::string::npos) << err.substr(0, 400);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err.substr(0, 400);
    EXPECT_LT(err.size(), 400u) << shown;
    EXPECT_EQ(out, "");
    EXPECT_TRUE(slurp(folder / "bad.json") == c.text) << shown;
  }
}

// On the host's clock the survey takes real time, and says and stores what it does in
// virtual time. A small bus: the 64-kbit page fill would take seconds.
TEST_F(Program, HostTimedBusSurveysAsTheVirtualOne) {
  nlohmann::json document = nlohmann::json::parse(R"({"format": 1, "ports": [
    {"port": 1, "adapter": true, "devices": [
      {"rom": "02 11 22 33 44 55 66"}, {"rom": "01 A0 B1 C2 D3 E4 F5", "overdrive": false},
      {"rom": "10 01 02 03 04 05 06"}]},
    {"port": 2, "adapter": false}]})");
  for (const char* name : {"virtual.json", "host.json"}) write(name, document.dump());
  ASSERT_EQ(run("sim:" + (folder / "virtual.json").string()), 0) << err;
  const std::string expected = out;
  ASSERT_EQ(run("simhost:" + (folder / "host.json").string()), 0) << err;
  EXPECT_EQ(out, expected);
  EXPECT_EQ(err, "");
  EXPECT_EQ(slurp(folder / "host.json"), slurp(folder / "virtual.json"));
}

TEST_F(Program, UnknownBusFormsAreRefused) {
  for (const char* form : {"usb", "sim:", "Sim", "parport0", "simhost:", "simhosts"}) {
    EXPECT_EQ(run(form), 2) << form;
    EXPECT_NE(err.find("ZEB_BUS"), std::string::npos) << err;
    EXPECT_EQ(out, "");
  }
}

TEST_F(Program, AnUnwritableFolderIsAClearError) {
  // Nobody, root included, makes folders in /proc.
  EXPECT_EQ(run("sim:/proc/zebkit-test/bus.json"), 2);
  EXPECT_NE(err.find("cannot create /proc/zebkit-test"), std::string::npos) << err;
  EXPECT_EQ(out, "");
}

TEST_F(Program, AFileInPlaceOfTheFolderIsAClearError) {
  write("plain", "x");
  EXPECT_EQ(run("sim:" + (folder / "plain" / "bus.json").string()), 2);
  EXPECT_NE(err.find("plain"), std::string::npos) << err;
}

}  // namespace
