// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <sstream>

#include "boundary/bytes.h"
#include "zebkit/buslink.h"
#include "sim/busfile.h"
#include "sim/filebus.h"
#include "sim/devices/clockmemory.h"
#include "sim/devices/memory64k.h"
#include "sim/testing/testbus.h"
#include "zebsim/zebsim.h"

namespace {

namespace fs = std::filesystem;
using sim::clockmemory::RegisterPage;

// The tests count time from here: 1798675200 seconds, which the dump test below reads as
// 2026-12-31 00:00:00 UTC.
constexpr std::int64_t start = sim::testing::teststart;

// A file that cannot be opened reads as no text at all, so a comparison with earlier contents also
// fails when the file has gone.
std::string slurp(const fs::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

struct Result {
  int status;
  std::string out;
  std::string err;
};

// Runs zebsim's commands inside the test process on a bus file in a folder of the test's own, and
// judges them by their status, their two output texts and the file they leave. A test writes or
// inits the file, moves `now` where time matters, runs commands through `ok` or `zebsim`, then
// reads the JSON back with `document` or loads it as a simulated bus with `bus`. The second way
// shows what a program on that bus would find, clocks run on to the given time included.
class Zebsim : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run side by side in several processes out
    // of one another's files.
    folder = fs::temp_directory_path() / ("zebsim-test-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that died before TearDown may have left a folder of this name, and many tests rely on
    // starting with no bus file.
    fs::remove_all(folder);
    fs::create_directories(folder);
    path = (folder / "bus.json").string();
    // The lambda reads the member at the call, so a test moves zebsim's calendar by assigning
    // `now` between two commands. The random source below has a fixed seed and draws the same
    // numbers in each run.
    environment.calendarnow = [this] { return now; };
    environment.random = [this] { return random(); };
  }
  void TearDown() override { fs::remove_all(folder); }

  // Passes the arguments on untouched, for the tests of ZEB_BUS and of a --bus without its path;
  // `zebsim` puts this test's bus file in front.
  Result runwith(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int status = zebsim::run(args, out, err, environment);
    return {status, out.str(), err.str()};
  }
  // On this test's bus file.
  Result zebsim(std::vector<std::string> args) {
    args.insert(args.begin(), {"--bus", path});
    return runwith(args);
  }
  // A failed expectation does not end the test, so the result comes back either way and the lines
  // after it still run.
  Result ok(const std::vector<std::string>& args) {
    Result result = zebsim(args);
    EXPECT_EQ(result.status, 0) << result.err;
    return result;
  }

  // The stream is a temporary: it closes at the end of the statement, so the text is in the file
  // before the next command reads it.
  void write(const nlohmann::json& document) { std::ofstream(path) << document.dump(2); }
  nlohmann::json document() { return nlohmann::json::parse(slurp(path)); }
  // The file as the simulated bus loads it, at `at`.
  std::unique_ptr<sim::testing::TestBus> bus(std::int64_t at) {
    // The bus is built from the JSON as it stands at this call. A later edit of the file does not
    // reach it, so tests call `bus` again after a command.
    return std::make_unique<sim::testing::TestBus>(document(), at);
  }
  // The cast throws if the device is of another model. The reference lives as long as the bus:
  // with a temporary, as in clock(*bus(now)).registers(), the value has to be used or copied
  // within the same statement.
  static const sim::ClockMemory& clock(sim::testing::TestBus& bus, std::size_t index = 0) {
    return dynamic_cast<const sim::ClockMemory&>(bus.device(1, index));
  }

  fs::path folder;
  std::string path;
  std::int64_t now = start;
  std::mt19937_64 random{7};
  zebsim::Environment environment;
};

using sim::testing::busof;

// A KT6208 whose registers were saved at `saved`.
nlohmann::json clockbutton(const RegisterPage& page, std::int64_t saved) {
  // The registers are those of the moment `saved`. With the oscillator bit on, loading the file
  // later runs the clock on by the seconds between.
  return {{"rom", "04 3C 1A 00 00 00 00"}, {"registers", sim::hextext(page.data(), page.size())}, {"saved_at", saved}};
}

// Four bytes, lowest first. The offsets used below are 3 for the clock, 12 for the cycle counter,
// 11h for the clock alarm and 1Ah for the cycle alarm.
std::uint32_t word(const RegisterPage& page, int offset) { return buslink::readcount(page.data() + offset); }

TEST_F(Zebsim, InitWritesTheDemoBusAndRefusesToOverwrite) {
  EXPECT_EQ(ok({"init"}).out, "wrote the demo bus to " + path + "\n");
  EXPECT_EQ(document(), sim::demobus(start));
  // The mask drops the special bits, and equality asks for exactly 0600: the owner reads and
  // writes, nobody else does either.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  const std::string before = slurp(path);
  // --empty asks for other contents than the file has, so a refusal that wrote all the same would
  // show in the comparison below.
  const Result again = zebsim({"init", "--empty"});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find(path + " exists"), std::string::npos) << again.err;
  EXPECT_NE(again.err.find("--force"), std::string::npos) << again.err;
  EXPECT_EQ(slurp(path), before);

  // --force also replaces a file that does not parse.
  std::ofstream(path) << "{ not json";
  ok({"init", "--empty", "--force"});
  EXPECT_EQ(document(), sim::emptybus());
}

TEST_F(Zebsim, MissingOrBrokenBusFileIsNamedAndLeftAlone) {
  // One command that looks and one that edits, and a fault command that looks: a missing file is
  // reported alike by the three, and none of them makes one.
  for (const auto& args : std::vector<std::vector<std::string>>{{"show"}, {"add", "1", "04"}, {"fault", "show"}}) {
    const Result result = zebsim(args);
    EXPECT_EQ(result.status, 2) << args[0];
    EXPECT_NE(result.err.find("no bus file at " + path), std::string::npos) << result.err;
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(fs::exists(path + ".lock")) << "no lock file beside a bus file that is not there";

  // Four ways to be broken: no JSON, a format number other than 1, a port outside 1 to 3, and a
  // number that is well-formed JSON but too large for a double, whose limit is near 1.8e308.
  const char* broken[] = {"{ not json", R"({"format": 2})", R"({"format": 1, "ports": [{"port": 4}]})",
                          R"({"format": 1, "loop_ns": 1e400})"};
  for (const char* text : broken) {
    std::ofstream(path) << text;
    for (const auto& args : std::vector<std::vector<std::string>>{{"show"}, {"remove", "04"}, {"fault", "clear"}}) {
      const Result result = zebsim(args);
      EXPECT_EQ(result.status, 2) << text;
      EXPECT_NE(result.err.find("bus file " + path), std::string::npos) << result.err;
      EXPECT_EQ(slurp(path), text) << "a file that does not parse is never overwritten";
    }
  }
}

TEST_F(Zebsim, OnlyARegularFileIsABusFile) {
  ok({"init"});
  // The good bus file stays under another name, so the first symbolic link below leads to a file
  // that would load. It is refused for being a link, not for what it points to.
  fs::rename(path, path + ".real");
  struct Case {
    const char* kind;
    std::function<void()> make;
  };
  // A FIFO with no writer would block a plain open for reading, so the kind has to be known before
  // that. The last link points to itself: following it fails, and it is named correctly only if
  // the link itself is looked at.
  const Case cases[] = {
      {"a folder", [&] { fs::create_directory(path); }},
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
      {"a symbolic link", [&] { fs::create_symlink(path + ".real", path); }},
      {"a symbolic link", [&] { fs::create_symlink(path, path); }},
  };
  for (const Case& c : cases) {
    fs::remove(path);
    // With an earlier lock file gone, the check after the first command tells of that command and
    // not of the init above. Even init --force is held to the same rule.
    fs::remove(path + ".lock");
    c.make();
    for (const auto& args : std::vector<std::vector<std::string>>{{"show"}, {"remove", "04"}, {"init", "--force"}}) {
      const Result result = zebsim(args);
      EXPECT_EQ(result.status, 2) << c.kind << " " << args[0];
      EXPECT_EQ(result.err, "zebsim: bus file " + path + " is " + c.kind + ", not a regular file\n") << args[0];
      EXPECT_FALSE(fs::exists(path + ".lock")) << c.kind << " " << args[0];
    }
  }
}

TEST_F(Zebsim, RefusesToEditWhileAProgramHoldsTheBus) {
  ok({"init"});
  const std::string before = slurp(path);
  {
    // The bus stays open to the end of this block, and the refusals depend on that. Once `program`
    // is destroyed, the same add goes through.
    auto program = sim::FileBus::open(path, sim::testing::fixedcalendar());
    const Result result = zebsim({"add", "1", "04"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "zebsim: bus file " + path + " is in use by this process: another bus in it holds the file open\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(slurp(path), before);
    // Looking needs no lock: the programs replace the file in one step.
    EXPECT_EQ(zebsim({"show"}).status, 0);
  }
  EXPECT_EQ(zebsim({"add", "1", "04"}).status, 0);
}

TEST_F(Zebsim, FindsTheBusFileAsTheProgramsDo) {
  ok({"init"});
  struct Case {
    // No value stands for an unset ZEB_BUS. The cases in the table all have one, which the message
    // below relies on when it dereferences it.
    std::optional<std::string> zebbus;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {"sim:" + path, 0, ""},
      {"simhost:" + path, 0, ""},
      {"parport", 2, "ZEB_BUS=parport is real hardware"},
      {"rawio", 2, "ZEB_BUS=rawio is real hardware"},
      {"sim:", 2, "ZEB_BUS=sim: needs a path after the colon"},
      {"simhost:", 2, "ZEB_BUS=simhost: needs a path after the colon"},
      {"simhostx", 2, "ZEB_BUS='simhostx' is not a bus; use sim, sim:PATH, simhost, simhost:PATH or --bus PATH"},
      {"lpt1", 2, "ZEB_BUS='lpt1' is not a bus; use sim, sim:PATH, simhost, simhost:PATH or --bus PATH"},
  };
  for (const auto& c : cases) {
    environment.zebbus = c.zebbus;
    const Result result = runwith({"show"});
    EXPECT_EQ(result.status, c.status) << *c.zebbus;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
  }
  environment.zebbus = "parport";
  // ZEB_BUS still names real hardware here, which on its own ended with status 2 in the table
  // above.
  EXPECT_EQ(zebsim({"show"}).status, 0) << "--bus wins over ZEB_BUS";

  // Unset or "sim": the state folder, created on init.
  const char* saved = std::getenv("XDG_STATE_HOME");
  // The text is copied before setenv, which may change or release what getenv pointed to. After
  // that `saved` is only compared with null, to tell a variable that was empty from one that was
  // unset.
  const std::string keep = saved != nullptr ? saved : "";
  setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
  environment.zebbus.reset();
  EXPECT_EQ(runwith({"init"}).status, 0);
  EXPECT_TRUE(fs::exists(folder / "state" / "zebkit" / "bus.json"));
  for (const char* form : {"sim", "simhost"}) {
    environment.zebbus = form;
    EXPECT_EQ(runwith({"adapter", "2", "on"}).status, 0) << form;
    const auto written = nlohmann::json::parse(slurp(folder / "state" / "zebkit" / "bus.json"));
    bool on = false;
    // The port is looked for by its number, not by its place in the array. Switching it off at the
    // end of the round makes the second form prove its own write; otherwise the first one's "on"
    // would still be there.
    for (const auto& port : written["ports"]) on = on || (port["port"] == 2 && port["adapter"] == true);
    EXPECT_TRUE(on) << form << " names the default bus file";
    EXPECT_EQ(runwith({"adapter", "2", "off"}).status, 0) << form;
  }
  if (saved != nullptr) setenv("XDG_STATE_HOME", keep.c_str(), 1);
  else unsetenv("XDG_STATE_HOME");
}

TEST_F(Zebsim, UsageErrorsGoToStandardErrorWithStatusTwo) {
  ok({"init"});
  const std::string before = slurp(path);
  // Several cases sit one step past a limit: 4294967296 is 2 to the 32nd, now-1798675201 is second
  // -1 with `now` at the start time, 66 hex digits are 33 bytes for a page of 32, and a ROM of
  // nine bytes is one too long. Page 256 is past the highest number, 255. Page 16 of the KT6208 is
  // the register page and takes no plain text.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"show", "extra"},
      {"show", "--jsn"},
      {"init", "now"},
      {"add", "4", "04"},
      {"add", "1", "KT9"},
      {"add", "1", "KT"},  // several models begin so
      {"add", "1", "04", "12 34"},
      {"remove"},
      {"remove", "zz"},
      {"remove", "0"},
      {"remove", "04", "3C"},
      {"remove", "04 3C 1A 00 00 00 00 A5 00"},
      {"adapter", "1", "maybe"},
      {"dump"},
      {"dump", "04", "x"},
      {"set", "04"},
      {"set", "04", "colour", "red"},
      {"set", "04", "clock"},
      {"set", "04", "clock", "soon"},
      {"set", "04", "clock", "4294967296"},
      {"set", "04", "clock", "now-1798675201"},
      {"set", "04", "timer", "1", "2"},
      {"set", "04", "alarm", "clock"},
      {"set", "04", "alarm", "sun", "on"},
      {"set", "04", "alarm", "clock", "5", "6"},
      {"set", "04", "alarm", "timer", "now"},  // calendar time is for the clock only
      {"set", "04", "bit", "OSC"},
      {"set", "04", "bit", "OSC", "maybe"},
      {"set", "04", "bit", "FOO", "on"},
      {"set", "04", "clock", "5", "--hex"},
      {"set", "04", "page", "0"},
      {"set", "04", "page", "0", "--hex", "xyz"},
      {"set", "04", "page", "0", "--hex", std::string(66, '0')},
      {"set", "04", "page", "0", std::string(33, 'a')},
      {"set", "04", "page", "16", "text"},
      {"set", "04", "page", "256", "--hex", "00"},
      {"fault"},
      {"fault", "add", "1", "mute"},
      {"fault", "add", "04", "noise", "0.5"},
      {"fault", "add", "1", "noise", "1.5"},
      {"fault", "add", "1", "noise", "nan"},
      {"fault", "add", "1", "noise"},
      {"fault", "add", "1", "held-low", "yes"},
      {"fault", "add", "1", "adapter-stops", "-1"},
      {"fault", "add", "04", "leave", "1", "2", "3"},
      {"fault", "add", "1", "zap"},
      {"fault", "clear", "1", "zap"},
      {"fault", "poke"},
      {"--bus"},
  };
  for (const auto& args : cases) {
    std::string line;
    for (const auto& arg : args) line += arg + " ";
    // A --bus with nothing after it has to go in bare: `zebsim` would put a complete --bus and
    // path in front of it.
    const Result result = args == std::vector<std::string>{"--bus"} ? runwith(args) : zebsim(args);
    EXPECT_EQ(result.status, 2) << line << "\n" << result.err;
    EXPECT_EQ(result.out, "") << line;
    // rfind with position 0 looks at the beginning alone, so this asks whether the text starts
    // with the program's name.
    EXPECT_EQ(result.err.rfind("zebsim", 0), 0u) << line << "\n" << result.err;
    EXPECT_NE(result.err.find("usage: zebsim"), std::string::npos) << line << "\n" << result.err;
  }
  // One comparison after the loop covers the whole table: had one of the lines changed the file,
  // it would show here.
  EXPECT_EQ(slurp(path), before);
}

TEST_F(Zebsim, HelpOnEveryCommand) {
  // No bus file is needed for help.
  for (const char* command : {"init", "show", "add", "remove", "adapter", "dump", "set", "fault"}) {
    // Three ways to ask. The last has an argument before -h, and help still wins over running the
    // command, so the file is not missed and init does not create it.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {command, "--help"}, {"help", command}, {command, "04", "-h"}}) {
      const Result result = zebsim(args);
      EXPECT_EQ(result.status, 0) << command;
      EXPECT_EQ(result.out.rfind(std::string("usage: zebsim ") + command, 0), 0u) << result.out;
      EXPECT_EQ(result.err, "");
    }
  }
  const Result general = zebsim({"--help"});
  EXPECT_EQ(general.status, 0);
  EXPECT_NE(general.out.find("commands:"), std::string::npos);
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(Zebsim, VersionNeedsNoBusFileAndComesBeforeACommand) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"--version"}, {"show", "--version"}}) {
    const Result result = zebsim(args);
    EXPECT_EQ(result.status, 0);
    // regex_match has to match the whole text, so a second line or a suffix to the version would
    // fail.
    EXPECT_TRUE(std::regex_match(result.out, std::regex("zebsim [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << result.out;
    EXPECT_EQ(result.err, "");
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(Zebsim, ShowListsPortsAndDevicesInSearchOrder) {
  // The file's order is 01, 04, 02, and the listing's is 04, 02, 01. A search takes the lowest bit
  // first and 0 before 1: 01 starts with 1 and comes last, 02 goes 0 then 1, 04 goes 0, 0, 1 and
  // comes first. A ROM of eight bytes keeps its check byte even if wrong; one of seven gets it
  // worked out.
  nlohmann::json document = busof({{{"rom", "01 A0 B1 C2 D3 E4 F5"}},
                                   {{"rom", "04 3C 1A 00 00 00 00 77"}},
                                   {{"rom", "02 11 22 33 44 55 66"}, {"faults", {{"mute", true}}}}});
  document["ports"][0]["faults"] = {{"held_low", true}};
  document["ports"].push_back({{"port", 3}, {"adapter", false}});
  write(document);
  EXPECT_EQ(ok({"show"}).out,
            "port 1 (378h): adapter, 3 devices  [held low]\n"
            "  04 3C 1A 00 00 00 00 77  KT6208          serial 3C 1A 00 00 00 00  check 77 invalid (A5 expected)\n"
            "  02 11 22 33 44 55 66 32  KT5102          serial 11 22 33 44 55 66  check 32 valid"
            "  [mute: answers the search, not its commands]\n"
            "  01 A0 B1 C2 D3 E4 F5 25  family 01h      serial A0 B1 C2 D3 E4 F5  check 25 valid\n"
            "port 2 (278h): nothing at this address\n"
            "port 3 (3BCh): printer port, no adapter\n");

  const auto shown = nlohmann::json::parse(ok({"show", "--json"}).out);
  // Three entries although the file lists two ports: the one it leaves out is shown as "none", and
  // one that is there without its adapter as "off".
  ASSERT_EQ(shown["ports"].size(), 3u);
  EXPECT_EQ(shown["ports"][0]["faults"], (nlohmann::json{{"held_low", true}}));
  EXPECT_EQ(shown["ports"][1]["adapter"], "none");
  EXPECT_EQ(shown["ports"][2]["adapter"], "off");
  const auto& first = shown["ports"][0]["devices"][0];
  EXPECT_EQ(first["rom"], "04 3C 1A 00 00 00 00 77");
  EXPECT_EQ(first["model"], "KT6208");
  EXPECT_EQ(first["serial"], "3C 1A 00 00 00 00");
  EXPECT_EQ(first["check"], "77");
  EXPECT_EQ(first["check_valid"], false);
  // A family with no model name is null in the JSON, where the text listing writes "family 01h".
  EXPECT_EQ(shown["ports"][0]["devices"][2]["model"], nullptr);
}

TEST_F(Zebsim, ShowOrderIsTheOrderTheSearchFinds) {
  // The fixed seed gives the same 24 ROMs in each run, so a difference in order can be reproduced.
  std::mt19937 draw(2024);
  std::vector<nlohmann::json> devices;
  for (int i = 0; i < 24; ++i) {
    buslink::RomData rom{};
    for (int b = 0; b < 7; ++b) rom[b] = static_cast<std::uint8_t>(draw());
    devices.push_back({{"rom", sim::hextext(rom.data(), 7)}});
  }
  write(busof(devices));
  std::vector<std::string> shown;
  const auto listing = nlohmann::json::parse(ok({"show", "--json"}).out);
  for (const auto& device : listing["ports"][0]["devices"]) shown.push_back(device["rom"]);

  // The buslink calls below take no bus object, yet they run on this one, so it has to stay alive
  // until the search is over. The port is selected and opened before the first search.
  auto simulated = bus(now);
  buslink::portselect(1);
  buslink::keyopen();
  std::vector<std::string> found;
  // The limit of 30 lies above the 24 devices: a search that went round for good would end here
  // and fail the comparison instead of hanging the test.
  for (buslink::Truth more = buslink::searchfirst(); more && found.size() < 30; more = buslink::searchnext())
    found.push_back(sim::romtext(buslink::romimage()));
  EXPECT_EQ(shown, found);
}

TEST_F(Zebsim, AddPlugsInADeviceTheSearchFinds) {
  write(sim::emptybus());
  const Result added = ok({"add", "3", "KT6208"});
  // Eight bytes of two digits and seven spaces are 23 characters, and the newline is the 24th. The
  // ROM is read from the first 23.
  ASSERT_EQ(added.out.size(), 24u) << added.out;
  const buslink::RomData rom = sim::parserom(added.out.substr(0, 23));
  EXPECT_EQ(rom[0], 0x04);
  // The serial is drawn at random, so the test can't name the ROM; it asks that the last byte be
  // the CRC of the seven before it.
  EXPECT_EQ(rom[7], vocabulary::crc8(std::span(rom.data(), 7)));
  const auto port = document()["ports"][0];
  EXPECT_EQ(port["port"], 3);
  EXPECT_EQ(port["adapter"], true) << "a port the file did not list gets an adapter";

  struct Case {
    const char* family;
    const char* serial;
    const char* rom;
  };
  // The family may be the start of a model's name in either case, a whole name, or a number with
  // or without 0x or h; the serial may have spaces or not. Where `rom` is null the output is not
  // compared, and the search below still has to find the device.
  const Case cases[] = {
      {"kt510", "11 22 33 44 55 66", "02 11 22 33 44 55 66 32"},
      {"0x0C", "010000000000", "0C 01 00 00 00 00 00 32"},
      {"84h", "3C1A00000001", nullptr},
      {"64-kbit memory", "01 00 00 00 00 07", nullptr},
      {"1", "A0 B1 C2 D3 E4 F5", "01 A0 B1 C2 D3 E4 F5 25"},
  };
  for (const auto& c : cases) {
    const Result result = ok({"add", "LPT3", c.family, c.serial});
    if (c.rom != nullptr) {
      EXPECT_EQ(result.out, std::string(c.rom) + "\n");
    }
  }
  auto simulated = bus(now);
  buslink::portselect(3);
  buslink::keyopen();
  int found = 0;
  for (buslink::Truth more = buslink::searchfirst(); more && found < 10; more = buslink::searchnext()) ++found;
  // The KT6208 added first and the five of the table.
  EXPECT_EQ(found, 6);

  // The ROM is on port 3 and is asked for on port 1: a ROM may be there once in the whole file,
  // not once a port. The line is well formed, so the status is 1 and not 2.
  const Result twice = zebsim({"add", "1", "02", "11 22 33 44 55 66"});
  EXPECT_EQ(twice.status, 1);
  EXPECT_NE(twice.err.find("already on port 3"), std::string::npos) << twice.err;
}

TEST_F(Zebsim, AddOnABarePrinterPortWarnsThatTheDeviceIsOutOfReach) {
  ok({"init"});
  const Result result = ok({"add", "2", "04", "00 00 00 00 00 01"});
  EXPECT_NE(result.err.find("zebsim adapter 2 on"), std::string::npos) << result.err;
  // The warning does not stop the edit: the status was 0 and the device is in the file, to be
  // reached once the port has an adapter.
  EXPECT_EQ(document()["ports"][1]["devices"].size(), 1u);
}

TEST_F(Zebsim, RemoveTakesAUniquePrefix) {
  write(busof({{{"rom", "04 3C 1A 00 00 00 00"}}, {{"rom", "04 3D 00 00 00 00 00"}}, {{"rom", "0C 01 00 00 00 00 00"}}}));
  // A prefix may end in the middle of a byte: "04 3" fits both 04 3C and 04 3D. With more than one
  // match nothing is removed, and the message lists the candidates.
  const Result ambiguous = zebsim({"remove", "04 3"});
  EXPECT_EQ(ambiguous.status, 1);
  EXPECT_NE(ambiguous.err.find("04 3C 1A 00 00 00 00 A5"), std::string::npos) << ambiguous.err;
  EXPECT_NE(ambiguous.err.find("04 3D"), std::string::npos) << ambiguous.err;

  // The right check byte is A5, so 00 names no device. The file holds only seven bytes, yet the
  // same ROM with a5 is accepted below: the check byte is worked out before comparing.
  EXPECT_EQ(zebsim({"remove", "04 3C 1A 00 00 00 00 00"}).status, 1) << "eight bytes must match all eight";
  EXPECT_EQ(zebsim({"remove", "33"}).status, 1);

  EXPECT_EQ(ok({"remove", "043d"}).out, "removed 04 3D 00 00 00 00 00 53 (KT6208) from port 1\n");
  ok({"remove", "0C 01 00 00 00 00 00"});
  ok({"remove", "04 3c 1a 00 00 00 00 a5"});
  EXPECT_TRUE(document()["ports"][0]["devices"].empty());
}

TEST_F(Zebsim, AdapterOnOffOrNoPort) {
  ok({"init"});
  ok({"adapter", "2", "on"});
  ok({"adapter", "1", "off"});
  auto ports = document()["ports"];
  EXPECT_EQ(ports[0]["adapter"], false);
  EXPECT_EQ(ports[0]["devices"].size(), 4u) << "the devices stay, out of reach";
  EXPECT_EQ(ports[1]["adapter"], true);

  // "off" keeps the port and its devices, while "none" takes the port's entry out of the file and
  // its devices with it. Hence the refusal without --force while devices are there.
  const Result refused = zebsim({"adapter", "1", "none"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("holds 4 device(s)"), std::string::npos) << refused.err;
  EXPECT_EQ(document()["ports"].size(), 3u);
  ok({"adapter", "1", "none", "--force"});
  ok({"adapter", "3", "none"});
  ports = document()["ports"];
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_EQ(ports[0]["port"], 2);
  // Port 1 comes back after port 2 was the only one left, so an entry simply added at the end
  // would stand in second place.
  ok({"adapter", "1", "on"});
  EXPECT_EQ(document()["ports"][0]["port"], 1) << "ports stay in order";
}

TEST_F(Zebsim, DumpShowsPagesAsHexdumpDoes) {
  ok({"init"});
  EXPECT_EQ(ok({"dump", "04", "0"}).out,
            "04 3C 1A 00 00 00 00 A5  KT6208 on port 1 (378h)\n"
            "page 0 (000h-01Fh):\n"
            "00000000  48 65 6c 6c 6f 20 66 72  6f 6d 20 7a 65 62 6b 69  |Hello from zebki|\n"
            "00000010  74 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  |t...............|\n"
            "00000020\n");
  // Rows that repeat are folded into one star: 256 pages of 32 bytes are 8192 bytes, or 512 equal
  // rows, shown as one row, the star and the end offset 2000h.
  EXPECT_EQ(ok({"dump", "0C"}).out,
            "0C 01 00 00 00 00 00 32  64-kbit memory on port 1 (378h)\n"
            "memory pages 0-255 (0000h-1FFFh):\n"
            "00000000  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  |................|\n"
            "*\n"
            "00002000\n");
  ok({"set", "0C", "page", "3", "--hex", "7F 80 1F 20 7E"});
  // Page 3 starts at 3 times 32, which is 96 or 60h. In the text column 20h and 7Eh appear as
  // themselves, while 7Fh, 80h and 1Fh become dots.
  EXPECT_NE(ok({"dump", "0C", "3"}).out.find("00000060  7f 80 1f 20 7e 00"), std::string::npos);
  EXPECT_NE(ok({"dump", "0C", "3"}).out.find("|... ~"), std::string::npos);

  // Well-formed numbers that this button lacks give status 1: the KT6208 ends with its register
  // page 16, the KT5102 with its scratchpad as number 3, and family 01h has no memory.
  EXPECT_EQ(zebsim({"dump", "04", "17"}).status, 1);
  EXPECT_EQ(zebsim({"dump", "02", "4"}).status, 1);
  EXPECT_EQ(zebsim({"dump", "01", "0"}).status, 1);
  EXPECT_EQ(ok({"dump", "01"}).out,
            "01 A0 B1 C2 D3 E4 F5 25  family 01h on port 1 (378h)\nno memory modelled; overdrive not capable\n");
}

TEST_F(Zebsim, DumpDecodesTheRegistersAsTheyStandNow) {
  RegisterPage page{};
  page[0] = 0x29;  // CCE, RTE, RTF
  page[1] = 0x94;  // DSL, OSC, WPC
  // The clock lies in bytes 3 to 6, lowest byte first. The alarm's highest byte is number 20, so
  // 90h there makes 90000000h, or 2415919104.
  for (int i = 0; i < 4; ++i) page[3 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(start) >> (8 * i));
  page[15] = 0x80;  // cycle counter 80000000h
  page[20] = 0x90;  // clock alarm with its top bit set
  // Saved 90 seconds before `now` with the oscillator on, so the dump has to show the saved value
  // plus 90, not the bytes in the file.
  write(busof({clockbutton(page, start - 90)}));
  const std::string out = ok({"dump", "04", "16"}).out;
  EXPECT_NE(out.find("as it stands at 2026-12-31 00:00:00 UTC"), std::string::npos) << out;
  EXPECT_NE(out.find("status   200h = 29h  XXX off XXX off CCE on  ETE off RTE on  CCF off ETF off RTF on \n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("control  201h = 94h  DSL on  STP off MAN off OSC on  RO off WPC on  WPE off WPR off\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("real-time clock        203h 1798675290  2026-12-31 00:01:30 UTC\n"), std::string::npos)
      << "the clock ran 90 s since it was saved\n" << out;
  EXPECT_NE(out.find("real-time clock alarm  211h 2415919104  2046-07-23 00:38:24 UTC (top bit set)\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("cycle counter          20Ch 2147483648\n"), std::string::npos) << out;
  EXPECT_NE(out.find("the button reads only 1 bits"), std::string::npos) << out;

  // The same registers as the button model holds them.
  auto simulated = bus(start);
  // The dump and the button model have to arrive at the same count from the same file; if one of
  // them changed how it runs the clock on, this or the text above would fail.
  EXPECT_EQ(word(clock(*simulated).registers(), 3), 1798675290u);
}

TEST_F(Zebsim, DumpNeverShowsPasswords) {
  nlohmann::json subkeys = nlohmann::json::array();
  // The three subkeys differ in the last digit of password and data. The data is 94 sevens, a 4
  // and the index: 48 bytes that end in 40h, 41h or 42h, so the row with the B further down can
  // only come from subkey 2.
  for (int k = 0; k < 3; ++k)
    subkeys.push_back({{"id", "49442D4B4559302E"},  // "ID-KEY0."
                       {"password", "534543524554215" + std::to_string(k)},  // "SECRET!P"
                       {"data", std::string(94, '7') + "4" + std::to_string(k)}});
  write(busof({{{"rom", "02 11 22 33 44 55 66"}, {"subkeys", subkeys}, {"scratchpad", "AB"}}}));
  for (const auto& args : std::vector<std::vector<std::string>>{{"dump", "02"}, {"dump", "02", "0"}, {"show", "--json"}}) {
    const std::string out = ok(args).out;
    // The password is looked for as text, as spaced hex and as joined hex, which covers the forms
    // of the page dump and of the JSON.
    for (const char* secret : {"SECRET", "53 45 43", "534543"}) EXPECT_EQ(out.find(secret), std::string::npos) << out;
  }
  const std::string out = ok({"dump", "02"}).out;
  EXPECT_NE(out.find("subkey 0: id 49 44 2D 4B 45 59 30 2E  |ID-KEY0.|  (password not shown)"), std::string::npos)
      << out;
  // The offset counts from the start of the subkey: 16 bytes for id and password, then the data
  // from 10h to 3Fh. Hiding the password does not shift what follows.
  EXPECT_NE(out.find("00000030  77 77 77 77 77 77 77 77  77 77 77 77 77 77 77 42  |wwwwwwwwwwwwwwwB|"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("scratchpad (subkey 3):\n00000000  ab 00"), std::string::npos) << out;
}

TEST_F(Zebsim, SetClockRunsOnFromTheNewTime) {
  ok({"init"});  // the demo clock runs
  now = start + 1000;
  ok({"set", "04", "clock", "1000000000"});
  auto simulated = bus(start + 1005);
  // Set at start + 1000 and loaded at start + 1005: five seconds are added to the new time. Had
  // the old saved_at stayed, it would be 1005.
  EXPECT_EQ(word(clock(*simulated).registers(), 3), 1000000005u);

  ok({"set", "04", "clock", "now"});
  EXPECT_EQ(word(clock(*bus(start + 1000)).registers(), 3), static_cast<std::uint32_t>(start + 1000));
  ok({"set", "04", "clock", "now-60"});
  EXPECT_EQ(word(clock(*bus(start + 1000)).registers(), 3), static_cast<std::uint32_t>(start + 940));
  // A bare plus counts from the button's clock, not from the calendar. The clock stood at start +
  // 940, so +60 gives start + 1000; counted from `now` it would be start + 1060.
  ok({"set", "04", "clock", "+60"});
  EXPECT_EQ(word(clock(*bus(start + 1000)).registers(), 3), static_cast<std::uint32_t>(start + 1000));

  ok({"set", "04", "bit", "OSC", "off"});
  const Result stopped = ok({"set", "04", "clock", "2147483648"});
  EXPECT_NE(stopped.err.find("OSC is off"), std::string::npos) << stopped.err;
  // The file is loaded 4000 seconds after the edit. With the oscillator off, the time since
  // saved_at is not added.
  EXPECT_EQ(word(clock(*bus(start + 5000)).registers(), 3), 0x80000000u) << "a stopped clock stays";
  EXPECT_NE(ok({"dump", "04", "16"}).out.find("(top bit set)"), std::string::npos);

  EXPECT_EQ(zebsim({"set", "02", "clock", "now"}).status, 1) << "a KT5102 has no clock";
}

TEST_F(Zebsim, EditsKeepARunningClockWhereItStands) {
  RegisterPage page{};
  page[1] = sim::clockmemory::controlosc;
  for (int i = 0; i < 4; ++i) page[3 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(start) >> (8 * i));
  write(busof({clockbutton(page, start)}));
  now = start + 100;
  // An edit that has nothing to do with the clock.
  ok({"set", "04", "cycles", "5"});
  const RegisterPage after = clock(*bus(now)).registers();
  EXPECT_EQ(word(after, 3), static_cast<std::uint32_t>(start + 100));
  EXPECT_EQ(word(after, 12), 5u);
  // The clock's value and saved_at have to move together. With the new time and the old stamp the
  // 100 seconds would count twice at the next load; with the old value and a new stamp they would
  // be lost.
  EXPECT_EQ(document()["ports"][0]["devices"][0]["saved_at"], start + 100);
}

TEST_F(Zebsim, AlarmsReachEveryNoticeOfClockview) {
  ok({"init"});
  struct Case {
    std::vector<std::string> args;
    std::uint8_t set;    // status bits that must be on
    std::uint8_t clear;  // and off
  };
  // The cases build on one another, as init runs once. In the status byte 20h, 10h and 08h are the
  // "on" bits of cycles, timer and clock, and 04h, 02h and 01h their "occurred" bits. So 25h in
  // the third is cycles on and occurred, plus the clock's mark left by the first; the fourth
  // clears 09h, both bits of the clock, and has to leave 26h alone.
  const Case cases[] = {
      {{"alarm", "clock", "occurred"}, 0x01, 0x00},
      {{"alarm", "timer", "occurred", "on"}, 0x12, 0x00},
      {{"alarm", "cycles", "on", "occurred"}, 0x25, 0x00},
      {{"alarm", "clock", "clear", "off"}, 0x26, 0x09},
      {{"alarm", "cycles", "clear"}, 0x22, 0x0D},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"set", "04"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ok(args);
    const std::uint8_t status = clock(*bus(now)).registers()[0];
    EXPECT_EQ(status & c.set, c.set) << c.args[1];
    EXPECT_EQ(status & c.clear, 0) << c.args[1];
  }

  // An alarm ahead goes off as the clock reaches it.
  ok({"set", "04", "alarm", "clock", "+10", "on"});
  // Nine seconds on the alarm is still ahead, and ten seconds on clock and alarm are equal:
  // reaching the value is enough to set the bit. The timer is tried the same way, from 3590
  // towards 3600.
  EXPECT_EQ(clock(*bus(now + 9)).registers()[0] & 0x01, 0);
  EXPECT_EQ(clock(*bus(now + 10)).registers()[0] & 0x01, 1);
  ok({"set", "04", "alarm", "timer", "3600", "clear"});
  ok({"set", "04", "timer", "3590"});
  EXPECT_EQ(clock(*bus(now + 9)).registers()[0] & 0x02, 0);
  EXPECT_EQ(clock(*bus(now + 10)).registers()[0] & 0x02, 0x02);
  ok({"set", "04", "alarm", "cycles", "12"});
  EXPECT_EQ(word(clock(*bus(now)).registers(), 0x1A), 12u);
  ok({"set", "04", "alarm", "clock", "now+3600"});
  EXPECT_EQ(word(clock(*bus(now)).registers(), 0x11), static_cast<std::uint32_t>(now + 3600));
}

TEST_F(Zebsim, SetsEveryBitByName) {
  // From the highest bit of the status byte down to the lowest of the control byte, so entry i is
  // 8000h shifted right by i: OSC is entry 11, which gives 0010h.
  const char* names[16] = {"XXX7", "XXX6", "CCE", "ETE", "RTE", "CCF", "ETF", "RTF",
                           "DSL",  "STP",  "MAN", "OSC", "RO",  "WPC", "WPE", "WPR"};
  for (int i = 0; i < 16; ++i) {
    // A page of zeros for each bit, so that the bit just set is the only one. It is saved and
    // loaded at the same second, so no clock time passes even in the round that turns OSC on.
    write(busof({clockbutton(RegisterPage{}, start)}));
    ok({"set", "04", "bit", names[i], "on"});
    RegisterPage page = clock(*bus(now)).registers();
    const unsigned bits = (page[0] << 8) | page[1];
    EXPECT_EQ(bits, 0x8000u >> i) << names[i];
    ok({"set", "04", "bit", names[i], "off", "DSL", "on"});
    page = clock(*bus(now)).registers();
    // Name and value pairs are applied from left to right. In the round for DSL the same bit goes
    // off and then on, and 80h is still what is left.
    EXPECT_EQ((page[0] << 8) | page[1], 0x80) << names[i];
  }
  ok({"set", "04", "bit", "osc", "on", "wpr", "on"});
  // The last round left DSL on: 80h, with OSC 10h and WPR 01h, makes 91h. Names in small letters
  // are taken too.
  EXPECT_EQ(clock(*bus(now)).registers()[1], 0x91);
}

TEST_F(Zebsim, SetPageWritesWhatTheButtonHolds) {
  ok({"init"});
  ok({"set", "04", "page", "3", "HELLO", "world"});
  auto simulated = bus(now);
  const auto& button = clock(*simulated);
  // Page 3 starts at 3 times 32, or 60h. The eleven characters reach to 6Ah, and 6Bh is the first
  // byte of the filling.
  EXPECT_EQ(button.memoryat(0x60), 'H');
  EXPECT_EQ(button.memoryat(0x65), ' ') << "the words are joined with one space";
  EXPECT_EQ(button.memoryat(0x6A), 'd');
  EXPECT_EQ(button.memoryat(0x6B), 0) << "the rest of the page is 00h";
  EXPECT_EQ(button.memoryat(0x00), 'H') << "page 0 is untouched";

  ok({"set", "04", "page", "16", "--hex", "00 10"});
  EXPECT_EQ(clock(*bus(now)).registers()[1], 0x10);
  // Two bytes were given and the rest became 00h: the clock starts at 0 with the oscillator on,
  // and seven seconds after the edit it reads 7.
  EXPECT_EQ(word(clock(*bus(now + 7)).registers(), 3), 7u) << "the register page, saved now";

  ok({"set", "0C", "page", "255", "--hex", "DEADBEEF"});
  // The double dash ends the options, so --help is written to the page as text and is not a call
  // for help.
  ok({"set", "0C", "page", "1", "--", "--help"});
  // This destroys the earlier bus, and `button` with it refers to nothing; it must not be used
  // from here on.
  simulated = bus(now);
  const auto& memory = dynamic_cast<const sim::MemoryButton&>(simulated->device(1, 2)).chip().memory;
  // Page 255 starts at 255 times 32, which is 8160 or 1FE0h, and the four bytes end at 1FE3h.
  EXPECT_EQ(memory[0x1FE0], 0xDE);
  EXPECT_EQ(memory[0x1FE3], 0xEF);
  EXPECT_EQ(memory[0x20], '-');

  EXPECT_EQ(zebsim({"set", "04", "page", "17", "x"}).status, 1);
  EXPECT_EQ(zebsim({"set", "02", "page", "0", "x"}).status, 1);
  EXPECT_EQ(zebsim({"set", "01", "page", "0", "x"}).status, 1);
}

TEST_F(Zebsim, FaultsAreWrittenAsTheBusFileKeepsThem) {
  ok({"init"});
  struct Case {
    std::vector<std::string> args;
    int port;
    int device;  // index in the file, -1 for the port
    nlohmann::json faults;
  };
  // The cases add up on one file. A fault of a kind that is already there is replaced whole, not
  // merged: the second noise brings its own probability and seed, and the leave without a return
  // drops the earlier back_after.
  const Case cases[] = {
      {{"1", "held-low"}, 1, -1, {{"held_low", true}}},
      {{"1", "noise", "0.25"}, 1, -1, {{"held_low", true}, {"noise", {{"probability", 0.25}}}}},
      {{"LPT1", "noise", "1e-3", "42"}, 1, -1, {{"held_low", true}, {"noise", {{"probability", 0.001}, {"seed", 42}}}}},
      {{"2", "adapter_stops", "1000"}, 2, -1, {{"adapter_stops_after", 1000}}},
      {{"04", "leave", "500", "100"}, 1, 0, {{"leave_after", 500}, {"back_after", 100}}},
      {{"04", "leave", "600"}, 1, 0, {{"leave_after", 600}}},
      {{"02 11", "mute"}, 1, 1, {{"mute", true}}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"fault", "add"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ok(args);
    const auto document = this->document();
    // Index port - 1 works because the demo bus lists its ports in order. The cases with a device
    // have it on port 1.
    const auto& entry = c.device < 0 ? document["ports"][c.port - 1] : document["ports"][0]["devices"][c.device];
    EXPECT_EQ(entry["faults"], c.faults) << c.args[1];
  }
  EXPECT_EQ(ok({"fault", "show"}).out,
            "port 1 (378h): held low\n"
            "port 1 (378h): noise, probability 0.001, seed 42\n"
            "04 3C 1A 00 00 00 00 A5 (KT6208 on port 1): leaves after 600 slots, for good\n"
            "02 11 22 33 44 55 66 32 (KT5102 on port 1): mute: answers the search, not its commands\n"
            "port 2 (278h): adapter stops answering after 1000 cycles\n");

  // The file the faults leave behind is one the simulated bus runs: a held-low bus finds nothing.
  {
    auto simulated = bus(now);
    buslink::portselect(1);
    buslink::keyopen();
    EXPECT_FALSE(buslink::searchfirst());
  }

  // Faults can be cleared by place and kind, by kind on the whole bus, by device, or all at once,
  // as the next lines do in turn.
  ok({"fault", "clear", "1", "held-low"});
  EXPECT_EQ(document()["ports"][0]["faults"], (nlohmann::json{{"noise", {{"probability", 0.001}, {"seed", 42}}}}));
  ok({"fault", "clear", "leave"});
  EXPECT_FALSE(document()["ports"][0]["devices"][0].contains("faults")) << "an emptied faults object goes";
  ok({"fault", "clear", "02"});
  ok({"fault", "clear"});
  EXPECT_EQ(ok({"fault", "show"}).out, "no faults\n");
  // Equal to a fresh demo bus: clearing leaves no empty faults object behind, on ports as on
  // devices.
  EXPECT_EQ(document(), sim::demobus(start));

  // Nothing to clear is not a failure: the status is 0 and a note goes to standard error.
  const Result nothing = ok({"fault", "clear", "1"});
  EXPECT_NE(nothing.err.find("no such fault"), std::string::npos);
  EXPECT_EQ(zebsim({"fault", "add", "3", "held-low"}).status, 0);
  ok({"adapter", "3", "none", "--force"});
  EXPECT_EQ(zebsim({"fault", "add", "3", "held-low"}).status, 1) << "no port to hold low";
}

TEST_F(Zebsim, FieldsItDoesNotKnowSurvive) {
  // An unknown field at each of three levels, file, port and device. The edits then rewrite the
  // device's registers, its faults and the port's device list, the places where an entry rebuilt
  // from known fields alone would lose them.
  nlohmann::json document = busof({clockbutton(RegisterPage{}, start)});
  document["comment"] = "bench A";
  document["ports"][0]["label"] = "left";
  document["ports"][0]["devices"][0]["sticker"] = "blue";
  write(document);
  ok({"set", "04", "clock", "now"});
  ok({"fault", "add", "04", "mute"});
  ok({"add", "1", "0C"});
  const auto after = this->document();
  EXPECT_EQ(after["comment"], "bench A");
  EXPECT_EQ(after["ports"][0]["label"], "left");
  EXPECT_EQ(after["ports"][0]["devices"][0]["sticker"], "blue");
}

}  // namespace
