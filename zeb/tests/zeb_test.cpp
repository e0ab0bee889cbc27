// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "sim/busdisk.h"
#include "sim/busfile.h"
#include "sim/testing/testbus.h"
#include "text.h"
#include "vocabulary/json.h"
#include "zeb.h"

namespace {

using namespace std::chrono;

// The demo bus and the calendar given to zeb both start here, at 2026-12-31 00:00:00 UTC or
// 1798675200, so expected outputs can hold fixed times.
constexpr std::int64_t start = sim::testing::teststart;

// A time as --json prints it.
std::string utc(std::int64_t seconds) { return vocabulary::timetext(sys_seconds(std::chrono::seconds(seconds))); }

// Filled by position as {status, out, err}, so the order of the members matters to the functions
// that return one.
struct Result {
  int status;
  std::string out;
  std::string err;
};

// Runs zeb::run inside the test process on a simulated bus kept in a JSON file. Each run opens
// that file anew, so what one command writes reaches the next through the file alone. The calendar
// and the password are read through callbacks at the moment zeb asks, so a test can change either
// between two runs.
class Zeb : public ::testing::Test {
 protected:
  void SetUp() override {
    // zeb prints and reads local times, so the expected "+0000" holds only with a fixed zone.
    // tzset makes the C library take up the changed variable.
    setenv("TZ", "UTC", 1);
    tzset();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test's name and the process number keep tests that run side by side in different
    // folders. Clearing the folder first removes what a process with the same number may have
    // left.
    folder = std::filesystem::temp_directory_path() / ("zeb-" + std::string(info->name()) + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    path = (folder / "bus.json").string();
    writebus(sim::demobus(start));
    environment.zebbus = "sim:" + path;
    // Both callbacks hold this and not a copy: setting calendar = start + 90 in a test moves zeb's
    // "now" by 90 s.
    environment.now = [this] { return sys_seconds(seconds(calendar)); };
    environment.password = [this](const std::string&, bool) { return password; };
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  // The temporary stream is closed at the end of the statement, so the document is whole on disk
  // before a run opens it.
  void writebus(const nlohmann::json& document) { std::ofstream(path) << document.dump(2); }
  nlohmann::json bus() const { return nlohmann::json::parse(std::ifstream(path)); }

  Result zeb(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int status = zeb::run(args, out, err, environment);
    return {status, out.str(), err.str()};
  }
  // EXPECT and not ASSERT, because ASSERT can only leave a function that returns void. Output that
  // is no JSON makes parse throw, which fails the test as well.
  nlohmann::json json(const std::vector<std::string>& args) {
    const Result result = zeb(args);
    EXPECT_EQ(result.status, 0) << result.err;
    return nlohmann::json::parse(result.out);
  }

  std::filesystem::path folder;
  std::string path;
  std::int64_t calendar = start;
  std::optional<std::string> password;
  zeb::Environment environment;
};

TEST_F(Zeb, ListsEveryPortWithItsButtons) {
  const Result result = zeb({"list"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "port 1 (378h): adapter, 4 buttons\n"
            "  04 3C 1A 00 00 00 00 A5  KT6208          check valid\n"
            "  0C 01 00 00 00 00 00 32  64-kbit memory  check valid\n"
            "  02 11 22 33 44 55 66 32  KT5102          check valid\n"
            "  01 A0 B1 C2 D3 E4 F5 25  family 01h      check valid\n"
            "port 2 (278h): no adapter\n"
            "port 3 (3BCh): no adapter\n");

  const nlohmann::json listed = json({"list", "--json"});
  ASSERT_EQ(listed["ports"].size(), 3u);
  EXPECT_EQ(listed["ports"][0]["adapter"], true);
  EXPECT_EQ(listed["ports"][0]["address"], "378h");
  EXPECT_EQ(listed["ports"][1]["adapter"], false);
  // A port without an adapter still has a list of buttons, an empty one, so a reader of the JSON
  // need not test for the key.
  EXPECT_TRUE(listed["ports"][2]["buttons"].empty());
  const nlohmann::json& first = listed["ports"][0]["buttons"][0];
  EXPECT_EQ(first, nlohmann::json::parse(R"({"rom": "04 3C 1A 00 00 00 00 A5", "family": "04", "model": "KT6208",
      "serial": "3C 1A 00 00 00 00", "check": "A5", "check_valid": true})"));
  // A family without a model name gives null here, where the text form says "family 01h".
  EXPECT_TRUE(listed["ports"][0]["buttons"][3]["model"].is_null());
}

TEST_F(Zeb, ReadsAndWritesPagesVerified) {
  Result result = zeb({"read", "04", "0"});
  EXPECT_EQ(result.out,
            "00000000  48 65 6c 6c 6f 20 66 72  6f 6d 20 7a 65 62 6b 69  |Hello from zebki|\n"
            "00000010  74 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  |t...............|\n"
            "00000020\n");
  // The hex may mix cases and hold spaces. Page 200 exists only on the 64-kbit memory, and its
  // four bytes replace the whole page, so the read below shows zeros after DEADBEEF.
  result = zeb({"write", "0C", "200", "--hex", "DE AD be ef"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "page 200 of 0C 01 00 00 00 00 00 32 written and read back\n");
  // A lower-case prefix of two bytes picks the button. The address is 200 * 32 = 6400.
  const nlohmann::json page = json({"read", "0c01", "200", "--json"});
  EXPECT_EQ(page, nlohmann::json::parse(R"({"rom": "0C 01 00 00 00 00 00 32", "port": 1, "page": 200,
      "address": 6400, "data": "DEADBEEF00000000000000000000000000000000000000000000000000000000"})"));
  // Page 15 is the last memory page of a KT6208, next to the register page 16 that the failure
  // table tries.
  EXPECT_EQ(zeb({"write", "04", "15", "on the clock button"}).status, 0);
  // Eight hex digits are the first four bytes: 6F 6E 20 74 is "on t".
  EXPECT_EQ(json({"read", "04", "15", "--json"})["data"].get<std::string>().substr(0, 8), "6F6E2074");
  // In the bus file, for the next program.
  EXPECT_TRUE(bus()["ports"][0]["devices"][0]["pages"][15].get<std::string>().starts_with("6F6E2074"));
}

TEST_F(Zeb, FailuresAndUsageErrorsHaveTheirStatus) {
  // `says` is a piece of the message, not the whole, so a case pins what matters and leaves the
  // prefix and the usage text free.
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  // The first three differ in the way to the button. A prefix goes through a survey and is quoted
  // as typed, all 8 bytes are selected directly and named as a ROM, and --port adds its port to
  // the prefix's message. Pages 17 and 256 differ too: one is too high for the KT6208, the other
  // for any button.
  const Case cases[] = {
      {{"read", "05", "0"}, 5, "no button with ROM '05' on the bus"},
      {{"read", "0C 09 00 00 00 00 00 00", "0"}, 5, "no button 0C 09 00 00 00 00 00 00 on ports 1 to 3"},
      {{"read", "04", "0", "--port", "2"}, 5, "no button with ROM '04' on the bus, on port 2"},
      {{"read", "01", "0"}, 8, "is a family 01h: pages are on a KT6208, KT6241 or 64-kbit memory"},
      {{"write", "02", "0", "x"}, 8, "is a KT5102: pages are on"},
      {{"clock", "0C"}, 8, "is a 64-kbit memory, not a KT6208 or KT6241"},
      {{"subkey", "04", "0", "read"}, 8, "is a KT6208, not a KT5102 or KT5137"},
      {{"dump", "02"}, 8, "is a KT5102: memory is on a KT6208, KT6241 or 64-kbit memory"},
      {{"read", "0", "0"}, 2, "give at least the family byte"},
      {{"read", "04", "17"}, 2, "a KT6208 has pages 0 to 16"},
      {{"read", "04", "256"}, 2, "page '256' is above 255"},
      {{"write", "04", "16", "x"}, 2, "16 is its register page"},
      {{"write", "04", "1", "a text of more than thirty-two bytes"}, 2, "TEXT is 36 bytes; it holds 32"},
      {{"write", "04", "1", "--hex", "ABC"}, 2, "odd number of hex digits"},
      {{"read", "04"}, 2, "too few arguments"},
      {{"list", "extra"}, 2, "unexpected argument 'extra'"},
      {{"list", "--xml"}, 2, "unknown option '--xml'"},
      {{"clock", "04", "set", "2026-02-30T10:00:00"}, 2, "not a valid date"},
      {{"clock", "04", "bit", "RTF", "on"}, 2, "RTF is an alarm flag"},
      {{"clock", "04", "bit", "WPR", "on"}, 2, "setting WPR on button 04 3C 1A 00 00 00 00 A5 protects it for good: add --permanent"},
      {{"subkey", "02", "3", "read"}, 2, "subkey '3' is above 2"},
      {{"subkey", "02", "0", "read"}, 2, "no password given"},
      {{"--bus", "usb", "list"}, 2, "ZEB_BUS='usb' is not a bus"},
      {{"list", "--bus", "usb"}, 2, "ZEB_BUS='usb' is not a bus"},
      {{"list", "--port", "4"}, 2, "port '4' is above 3"},
      {{"--port", "0", "list"}, 2, "port 0: ports are 1 to 3"},
      {{"list", "--bus"}, 2, "--bus needs a value"},
      {{"load", "0C", "/nonexistent/image"}, 1, "cannot open '/nonexistent/image': No such file or directory"},
      {{"frob"}, 2, "unknown command 'frob'"},
      {{}, 2, "no command"},
  };
  // The cases share one bus without a reset in between, which works because none of them may
  // change it.
  for (const Case& c : cases) {
    const Result result = zeb(c.args);
    EXPECT_EQ(result.status, c.status) << c.says << "\n" << result.err;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    // A failed command prints nothing on standard output, so a script cannot take part of a result
    // for a whole one.
    EXPECT_EQ(result.out, "") << c.says;
  }
  // Nothing of the refused write-protect bit reached the button.
  EXPECT_EQ(json({"clock", "04", "--json"})["bits"]["WPR"], false);
}

TEST_F(Zeb, TimesAreTakenOnlyInTheirExactForms) {
  // Each malformed shape once: a field out of place, a sign, a space, text around it.
  for (const char* time : {"2027-01-01T08:-1:00", "2027-01-01T08:+1:00", "2027-01-01T08: 1:00", " 2027-01-01T08:01:00",
                           "2027-01-01T08:01:00 ", "2027-01-01T08:01:00x", "2027-01-01T08:01:00ZZ", "2027-1-01T08:01:00",
                           "2027-01-01 08:01:00", "+1000", "-5", "1000 ", "now+ 5", "now+-5", "now+5s", "now-", "",
                           "2027-01-01T08:01", "1e9", "0x10"}) {
    // One loop covers both shapes of time: a date or count is refused as "time '", the part after
    // now+ or now- as "seconds from now '".
    const Result result = zeb({"clock", "04", "set", time});
    EXPECT_EQ(result.status, 2) << "'" << time << "' " << result.out;
    EXPECT_TRUE(result.err.starts_with("zeb clock: time '") || result.err.starts_with("zeb clock: seconds from now '"))
        << result.err;
  }
  // The calendar has not moved since the start, so the button's clock must still show exactly the
  // start.
  EXPECT_EQ(json({"clock", "04", "--json"})["clock"], utc(start)) << "no refused time reached the clock";
  // The same local time in two time zones: without Z it is the time of TZ.
  for (const auto& [zone, expected] : {std::pair{"UTC", 1798790460}, std::pair{"EST5", 1798808460}}) {
    // 08:01 in EST5 is 13:01 UTC, 5 * 3600 = 18000 s later: 1798790460 + 18000 = 1798808460. The
    // JSON is always in UTC, so both results compare directly. EST5 stays set after the loop until
    // the next SetUp.
    setenv("TZ", zone, 1);
    tzset();
    EXPECT_EQ(zeb({"clock", "04", "set", "2027-01-01T08:01:00"}).status, 0) << zone;
    EXPECT_EQ(json({"clock", "04", "--json"})["clock"], utc(expected)) << zone;
  }
}

TEST_F(Zeb, ArgumentsInMessagesAreEscapedAndCut) {
  // A terminal's controls, and U+202E and U+2066, which reorder the text after them.
  const std::string control = "04\n\x1B[2J\u202E\u2066";
  // All hex digits, so it is the length and not a stray character that must be dealt with.
  const std::string huge(100000, '4');
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"read", control, "0"}, {"read", huge, "0"}, {"frob" + control}, {"list", control},
        {"clock", "04", "set", control}, {"clock", "04", "bit", control, "on"}, {"read", "04", huge},
        {"read", "04", control}}) {
    const Result result = zeb(args);
    EXPECT_EQ(result.status, 2) << result.err;
    // The bound covers the message and the usage text together, for an argument of 100000
    // characters.
    EXPECT_LT(result.err.size(), 700u) << "bounded, however long the argument";
    const std::string message = result.err.substr(0, result.err.find('\n'));
    for (const char* raw : {"\x1B", "\u202E", "\u2066"}) EXPECT_EQ(message.find(raw), std::string::npos) << message;
    // After the first line there may be nothing or the usage text. Anything else would mean that a
    // line break of the argument got through.
    EXPECT_TRUE(result.err.substr(message.size() + 1).empty() || result.err.substr(message.size() + 1).starts_with("usage:"))
        << "one line of message: " << result.err;
  }
  const Result result = zeb({"read", control, "0"});
  EXPECT_NE(result.err.find("04\\n\\x1B[2J\\u{202E}\\u{2066}' is not hex"), std::string::npos) << result.err;
  // Escaped where the message is made, so JSON carries it so too; and the line that goes
  // to a terminal is made safe again whole, a backslash left as it is.
  EXPECT_NE(zeb({"--json", "read", control, "0"}).err.find("04\\\\n\\\\x1B[2J\\\\u{202E}"), std::string::npos);
  // The backslash stays single, so a text escaped before is not escaped twice. The lone C3 is the
  // start of a UTF-8 character that never comes, and is shown as a byte.
  EXPECT_EQ(zeb::oneline("a\\b\u202Ec\x1B\n\xC3"), "a\\b\\u{202E}c\\x1B\\n\\xC3");
}

TEST_F(Zeb, WaitsForABusInUseOnlyWhenAskedAndOnlySoLong) {
  // The lock is an optional so that it can be let go in the middle of the test. It is held by this
  // very process, which is what the message below says.
  std::optional<sim::BusLock> held(std::in_place, path);
  Result result = zeb({"--wait", "0.1", "list"});
  EXPECT_EQ(result.status, zeb::usagestatus);
  EXPECT_NE(result.err.find("in use by this process: another bus in it holds the file open, still after waiting 0.1 seconds"),
            std::string::npos)
      << result.err;
  result = zeb({"list"});
  EXPECT_EQ(result.status, zeb::usagestatus) << "without a wait, refused at once";
  // A sign, a word, an exponent, too long a wait and nothing at all. Each must fail as a bad
  // --wait while the lock is held, so the text of the message tells it from a bus in use.
  for (const char* bad : {"-1", "soon", "1e3", "86401", ""}) {
    result = zeb({"--wait", bad, "list"});
    EXPECT_EQ(result.status, zeb::usagestatus) << bad;
    EXPECT_NE(result.err.find("--wait: the wait '"), std::string::npos) << result.err;
  }
  // Let go while zeb waits: it gets the bus.
  std::thread release([&] {
    // zeb::run blocks this thread, so the lock has to be released from another. 200 ms is far
    // inside the 10 s that zeb may wait, and the run also passes if the lock is gone before it
    // starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    held.reset();
  });
  // The environment's wait this time, the one the real program takes from ZEB_WAIT, instead of the
  // option.
  environment.wait = "10";
  result = zeb({"list"});
  release.join();
  EXPECT_EQ(result.status, 0) << result.err;
}

TEST_F(Zeb, WatchingClocksOnlyLooks) {
  // The clock's alarm flags set, as an alarm that went off leaves them.
  nlohmann::json document = sim::demobus(start);
  // Two hex digits are one register, so replacing them sets the first, the status register. 07h is
  // its three lowest bits: CCF, ETF and RTF.
  std::string registers = document["ports"][0]["devices"][0]["registers"];
  registers.replace(0, 2, "07");
  document["ports"][0]["devices"][0]["registers"] = registers;
  writebus(document);
  std::stringstream before;
  before << std::ifstream(path).rdbuf();
  // The callback is true five times and false at the sixth, which ends the watch without a signal.
  int passes = 0;
  environment.watching = [&] {
    calendar += 1;  // a second a pass, so that each pass reads the clock
    return passes++ < 5;
  };
  const Result result = zeb({"watch", "--json", "--clock"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("\"clock\""), std::string::npos) << result.out;
  std::stringstream after;
  after << std::ifstream(path).rdbuf();
  // The files are compared byte by byte, so a save that changed only the layout would be noticed
  // as well.
  EXPECT_EQ(after.str(), before.str()) << "the flags stay set and the bus file is not rewritten";
}

TEST_F(Zeb, HelpAndVersion) {
  Result result = zeb({"--help"});
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.out.starts_with("usage: zeb [--bus BUS] [--port N] [--json] [--wait SECONDS] COMMAND [ARGS]\n"));
  // Each command must answer --help without its arguments: the help comes before the count of
  // words is tested.
  for (const char* command : {"list", "read", "write", "clock", "subkey", "watch", "dump", "load"}) {
    result = zeb({command, "--help"});
    EXPECT_EQ(result.status, 0) << command;
    EXPECT_TRUE(result.out.starts_with(std::string("usage: zeb ") + command)) << result.out;
  }
  result = zeb({"--version"});
  // The version is a string macro, joined to its neighbours when the file is compiled.
  EXPECT_EQ(result.out, "zeb " ZEBKIT_TEST_VERSION "\n");
}

TEST_F(Zeb, ClockDecodedAndSet) {
  // Clock and timer both follow the calendar: 1798675200 + 90 = 1798675290, and the timer shows 90
  // s. The bits are listed from the highest to the lowest, so control 10h is bit 4 alone, OSC.
  calendar = start + 90;  // the demo clock has run 90 s
  Result result = zeb({"clock", "04"});
  EXPECT_EQ(result.out,
            "04 3C 1A 00 00 00 00 A5  KT6208 on port 1 (378h)\n"
            "clock         2026-12-31 00:01:30 +0000  1798675290\n"
            "clock alarm   1970-01-01 00:00:00 +0000           0  RTE off  RTF off\n"
            "timer                 90 s\n"
            "timer alarm            0 s  ETE off  ETF off\n"
            "cycles                 0\n"
            "cycles alarm           0  CCE off  CCF off\n"
            "status  200h = 00h  XXX7 off XXX6 off CCE off ETE off RTE off CCF off ETF off RTF off\n"
            "control 201h = 10h  DSL off STP off MAN off OSC on  RO off WPC off WPE off WPR off\n");

  // `field` is the JSON key to look at and `value` a number of seconds or a count. The two clock
  // fields are printed as times, so the loop turns their value into text first.
  struct Case {
    std::vector<std::string> args;
    const char* field;
    std::int64_t value;
  };
  // The cases run in order on one button and add up. "now" is start + 90, because the calendar
  // stands still, and now-30 is start + 60.
  const Case cases[] = {
      {{"set", "2027-01-02T03:04:05Z"}, "clock", 1798859045},
      {{"set", "1000000000"}, "clock", 1000000000},
      {{"set", "now"}, "clock", start + 90},
      {{"set", "now-30"}, "clock", start + 60},
      {{"alarm", "clock", "2027-01-01T00:00:00", "on"}, "clock_alarm", 1798761600},
      {{"alarm", "timer", "3600"}, "timer_alarm", 3600},
      {{"alarm", "cycles", "12", "on"}, "cycles_alarm", 12},
      {{"timer", "77"}, "timer", 77},
      {{"cycles", "5"}, "cycles", 5},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"clock", "04"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    result = zeb(args);
    EXPECT_EQ(result.status, 0) << result.err;
    const nlohmann::json decoded = json({"clock", "04", "--json"});
    const std::string field = c.field;
    if (field == "clock" || field == "clock_alarm") EXPECT_EQ(decoded[c.field], utc(c.value)) << c.args[0];
    else EXPECT_EQ(decoded[c.field], c.value) << c.args[0];
  }
  const nlohmann::json decoded = json({"clock", "04", "--json"});
  // Left by the cases above: the clock and cycles alarms were given "on", the timer alarm was not,
  // so its ETE is still off.
  EXPECT_EQ(decoded["bits"]["RTE"], true);
  EXPECT_EQ(decoded["bits"]["CCE"], true);
  EXPECT_EQ(decoded["bits"]["ETE"], false);
  // 64 hex digits are the 32 bytes of the register page.
  EXPECT_EQ(decoded["registers"].get<std::string>().size(), 64u);

  // Bit names are taken in either case, and one command can change several bits.
  EXPECT_EQ(zeb({"clock", "04", "bit", "osc", "off", "XXX7", "on"}).status, 0);
  EXPECT_EQ(json({"clock", "04", "--json"})["bits"]["OSC"], false);
  EXPECT_EQ(json({"clock", "04", "--json"})["bits"]["XXX7"], true);
  // Write protection, confirmed: for good, and the clock then refuses a new time.
  EXPECT_EQ(zeb({"clock", "04", "bit", "WPR", "on", "--permanent"}).status, 0);
  result = zeb({"clock", "04", "set", "5"});
  // The protected button does not take the new time, so it shows only when zeb reads the clock
  // back: status 7, a read-back that differs, and no usage error.
  EXPECT_EQ(result.status, 7);
  EXPECT_NE(result.err.find("read back"), std::string::npos) << result.err;
}

TEST_F(Zeb, SubkeysUnderAPasswordThatIsNeverAnArgument) {
  password = "sesame";
  Result result = zeb({"subkey", "02", "1", "write", "--id", "door", "--hex", "00 01 02 03"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "subkey 1 of 02 11 22 33 44 55 66 32 written and read back\n");
  const nlohmann::json read = json({"subkey", "02", "1", "read", "--json"});
  EXPECT_EQ(read["id"], "646F6F7200000000");
  // 8 digits of data and 88 zeros are 96 digits, the 48 bytes of a subkey: short data is filled up
  // with zeros.
  EXPECT_EQ(read["data"], "00010203" + std::string(88, '0'));
  EXPECT_EQ(read["subkey"], 1);
  result = zeb({"subkey", "02", "1", "read"});
  // The ID has offsets of its own from 0, and the data starts at 10h and ends at 40h, 16 + 48 =
  // 64.
  EXPECT_EQ(result.out,
            "id\n"
            "00000000  64 6f 6f 72 00 00 00 00                           |door....|\n"
            "00000008\n"
            "secure data (random bytes if the password is wrong)\n"
            "00000010  00 01 02 03 00 00 00 00  00 00 00 00 00 00 00 00  |................|\n"
            "00000020  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  |................|\n"
            "00000030  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  |................|\n"
            "00000040\n");
  password = "guess";
  // json() also demands status 0: a wrong password is no error to zeb, only different data.
  EXPECT_NE(json({"subkey", "02", "1", "read", "--json"})["data"], read["data"]);
  // 19 bytes, where a subkey's password holds 8.
  password = "too long a password";
  EXPECT_EQ(zeb({"subkey", "02", "1", "read"}).status, 2);
  // The bus file keeps the password, never zeb's output.
  EXPECT_EQ(bus()["ports"][0]["devices"][1]["subkeys"][1]["password"], "736573616D650000");
}

TEST_F(Zeb, RefusesABusFileAProgramHolds) {
  // No wait is set, so the run below must be refused at once and not hang on a lock that this test
  // itself holds.
  std::optional<sim::BusLock> lock(path);
  const Result result = zeb({"list"});
  lock.reset();
  EXPECT_EQ(result.status, 2);
  // The message names the bus file, so the user can tell which bus is in use.
  EXPECT_NE(result.err.find(path), std::string::npos) << result.err;
}

TEST_F(Zeb, WatchesButtonsArriveAndLeave) {
  // The KT5102 leaves during the second survey and is back some surveys later.
  nlohmann::json document = sim::demobus(start);
  // Both numbers count slots on the wire, not seconds, so the button leaves and returns at the
  // same point of each run, however fast the machine.
  document["ports"][0]["devices"][1]["faults"] = {{"leave_after", 1200}, {"back_after", 4000}};
  document["ports"][2]["adapter"] = true;
  // Seven bytes are enough here: the bus adds the check byte, E0 in the output below.
  document["ports"][2]["devices"] = {{{"rom", "84 00 00 00 00 00 07"}}};
  writebus(document);
  bool locked = true;
  // Six lines from port 1 (four arrivals, one leaving, one return) and one from port 3.
  std::size_t wanted = 7;
  const auto deadline = steady_clock::now() + seconds(20);
  std::ostringstream* seen = nullptr;
  // zeb calls this to learn whether to go on. It ends the watch once enough lines are out; the
  // deadline ends one that never gets there, and the comparisons below then fail instead of the
  // test hanging.
  environment.watching = [&] {
    // zeb holds the programs' lock all along.
    try {
      // Taking the lock must throw each time. If it succeeds even once, `locked` turns false and
      // stays so.
      const sim::BusLock lock(path);
      locked = false;
    } catch (const sim::BusFileError&) {
    }
    const std::string out = seen ? seen->str() : "";
    return std::count(out.begin(), out.end(), '\n') < static_cast<std::ptrdiff_t>(wanted) &&
           steady_clock::now() < deadline;
  };
  // Like zeb(), but it shows the output to the callback while the command still runs. `seen` is
  // cleared before the stream it points to is gone.
  auto watch = [&](const std::vector<std::string>& args) {
    std::ostringstream out, err;
    seen = &out;
    const int status = zeb::run(args, out, err, environment);
    seen = nullptr;
    return Result{status, out.str(), err.str()};
  };
  Result result = watch({"watch"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(locked);
  // Each port's bus counts its own slots: the order is fixed within a port.
  std::string port1, port3;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) {
    // The calendar stands still in this part, so each line bears the same time. It takes 25
    // characters and two spaces follow, hence the substr(27) below.
    EXPECT_TRUE(line.starts_with("2026-12-31 00:00:00 +0000  port ")) << line;
    (line.find("  port 1  ") != std::string::npos ? port1 : port3) += line.substr(27) + "\n";
  }
  EXPECT_EQ(port1,
            "port 1  arrived  04 3C 1A 00 00 00 00 A5  KT6208\n"
            "port 1  arrived  0C 01 00 00 00 00 00 32  64-kbit memory\n"
            "port 1  arrived  02 11 22 33 44 55 66 32  KT5102\n"
            "port 1  arrived  01 A0 B1 C2 D3 E4 F5 25  family 01h\n"
            "port 1  left     02 11 22 33 44 55 66 32  KT5102\n"
            "port 1  arrived  02 11 22 33 44 55 66 32  KT5102\n");
  EXPECT_EQ(port3, "port 3  arrived  84 00 00 00 00 00 07 E0  KT6241\n");

  // As JSON lines, on port 3 only, with its clock button's time once a second.
  writebus(document);
  // One arrival and three clock lines.
  wanted = 4;
  // The capture copies the old callback before the new one is assigned; without the copy it would
  // call itself for ever. The old one refers to `wanted` and `seen`, so it already counts to 4 in
  // the new output.
  environment.watching = [&, inner = environment.watching] {
    ++calendar;
    return inner();
  };
  result = watch({"watch", "--json", "--clock", "--port", "3"});
  EXPECT_EQ(result.status, 0) << result.err;
  std::istringstream jsonlines(result.out);
  std::string first;
  int clocks = 0;
  for (std::string line; std::getline(jsonlines, line);) {
    const nlohmann::json event = nlohmann::json::parse(line);
    EXPECT_EQ(event["port"], 3) << line;
    EXPECT_EQ(event["rom"], "84 00 00 00 00 00 07 E0") << line;
    EXPECT_TRUE(vocabulary::parsetime(event["time"].get<std::string>())) << line;
    if (event["event"] == "clock") {
      // Added blank: its clock stands at 0.
      EXPECT_EQ(event["clock"], "1970-01-01T00:00:00Z") << line;
      // The calendar moves a second with each pass, and each new second brings one clock line.
      ++clocks;
    } else if (first.empty()) {
      first = event["event"];
      EXPECT_EQ(event["model"], "KT6241");
    }
  }
  EXPECT_EQ(first, "arrived");
  EXPECT_EQ(clocks, 3);
}

TEST_F(Zeb, DumpAndLoadTheWholeMemoryBothWays) {
  const std::string image = (folder / "image").string(), hex = (folder / "image.hex").string();
  std::string bytes(8192, '\0');
  // i * 13 alone repeats after 256 bytes, that is after 8 pages. Adding i / 256 shifts each such
  // block by one, so all 256 pages differ and a page stored in the wrong place is noticed.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 + i / 256);
  std::ofstream(image, std::ios::binary) << bytes;
  Result result = zeb({"load", "0C", image});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "8192 bytes of 0C 01 00 00 00 00 00 32 loaded and read back\n");
  // The callback-free default of the fixture has progress off, as the real program has when
  // standard error is no terminal.
  EXPECT_EQ(result.err, "") << "no progress where standard error is no terminal";
  result = zeb({"dump", "0C"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, bytes);
  // As hex, a page a line, into a file, and back from standard input onto the clock button's 512 bytes.
  EXPECT_EQ(zeb({"dump", "0C", hex, "--hex"}).status, 0);
  std::stringstream file;
  file << std::ifstream(hex).rdbuf();
  const std::string text = file.str();
  // 8192 bytes / 32 in a line = 256 lines.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 256);
  EXPECT_TRUE(text.starts_with("000D1A2734414E5B6875828F9CA9B6C3D0DDEAF704111E2B3845525F6C798693\n")) << text;
  // A line is 64 digits and its line break, 65 characters, so 16 lines are the first 512 bytes.
  std::istringstream in(text.substr(0, 16 * 65));
  // zeb gets a pointer, so the stream must outlive the load. The word "-" below is what makes load
  // read it.
  environment.in = &in;
  environment.progress = true;
  result = zeb({"load", "04", "-", "--hex"});
  EXPECT_EQ(result.status, 0) << result.err;
  // Each report starts with a carriage return and overwrites the last one; only the final report,
  // done equal to total, ends the line.
  EXPECT_TRUE(result.err.ends_with("\rzeb load: 512 of 512 bytes\n")) << result.err;
  // The first step is 32 bytes: the memory is written page by page, with a report after each.
  EXPECT_NE(result.err.find("\rzeb load: 32 of 512 bytes"), std::string::npos) << result.err;
  EXPECT_EQ(zeb({"dump", "04"}).out, bytes.substr(0, 512));
  // Page 15 is the sixteenth line of the hex file; 64 characters leave out its line break.
  EXPECT_EQ(bus()["ports"][0]["devices"][0]["pages"][15].get<std::string>(), text.substr(15 * 65, 64));

  // Input of the wrong size writes nothing; a failed dump leaves the file it would replace.
  environment.progress = false;
  // The image is opened anew, which cuts it from 8192 bytes to 5. The same file then stands in for
  // an older dump further down.
  std::ofstream(image, std::ios::binary) << "short";
  result = zeb({"load", "0C", image});
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("holds 5 bytes, the memory of 0C 01 00 00 00 00 00 32 8192; nothing written"),
            std::string::npos) << result.err;
  EXPECT_EQ(zeb({"dump", "0C"}).out, bytes);
  // A button that answers only the search is no memory of FFh bytes.
  nlohmann::json document = bus();
  // Device 2 is the 64-kbit memory. The document was taken from the bus after the load, so its
  // contents stay as they are.
  document["ports"][0]["devices"][2]["faults"] = {{"mute", true}};
  writebus(document);
  // dump opens its target only after the whole memory is read, so a read that fails must leave
  // "short" in the file.
  result = zeb({"dump", "0C", image});
  EXPECT_EQ(result.status, 6) << result.err;
  EXPECT_NE(result.err.find("answers the search but not its memory commands"), std::string::npos) << result.err;
  file.str("");
  file << std::ifstream(image).rdbuf();
  EXPECT_EQ(file.str(), "short");
}

TEST_F(Zeb, WithJsonAFailureIsOneObjectOnStandardError) {
  struct Case {
    std::vector<std::string> args;
    const char* kind;
    int status;
  };
  // --json counts before the command, after it and between its arguments, and also when there is
  // no command at all. The kind is a word for programs, finer than the status: "usage" and
  // "busunavailable" both end with 2.
  const Case cases[] = {
      {{"read", "05", "0", "--json"}, "notfound", 5},
      {{"--json", "dump", "01"}, "wrongfamily", 8},
      {{"write", "04", "1", "--json", "--hex", "XY"}, "usage", 2},
      {{"--json", "--bus", "usb", "list"}, "busunavailable", 2},
      {{"--json"}, "usage", 2},
  };
  for (const Case& c : cases) {
    const Result result = zeb(c.args);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_EQ(result.out, "");
    // Exactly one line, asserted before parsing: usage text after the object would break a program
    // that reads it.
    ASSERT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    const nlohmann::json failure = nlohmann::json::parse(result.err);
    EXPECT_EQ(failure["kind"], c.kind) << result.err;
    EXPECT_EQ(failure["status"], c.status) << result.err;
    EXPECT_FALSE(failure["message"].get<std::string>().empty());
    EXPECT_FALSE(failure["message"].get<std::string>().starts_with("zeb")) << "the prefix is for the text form";
  }
}

TEST_F(Zeb, SevenBytesAreAWholeRomWithItsCheckByteNotAPrefix) {
  // A button whose byte 7 is not the CRC of the others: its first 7 bytes name another ROM.
  nlohmann::json document = sim::demobus(start);
  // The right check byte is A5, and the button claims 00.
  document["ports"][0]["devices"][0]["rom"] = "04 3C 1A 00 00 00 00 00";
  writebus(document);
  Result result = zeb({"read", "04 3C 1A 00 00 00 00", "0"});
  EXPECT_EQ(result.status, zeb::notfoundstatus) << result.out;
  // Seven bytes are 14 digits, a whole ROM: zeb computes A5 and asks for a button that is not
  // there. Taken as a prefix they would have found this one.
  EXPECT_EQ(result.err, "zeb read: no button 04 3C 1A 00 00 00 00 A5 on ports 1 to 3\n");
  // 12 digits are looked up among the surveyed ROMs, where the wrong check byte plays no part.
  EXPECT_EQ(zeb({"read", "04 3C 1A 00 00 00", "0"}).status, 0) << "six bytes are a prefix still";

  // Straight to the button, as 8 bytes go: no survey, so as few slots as the 8-byte form.
  writebus(sim::demobus(start));
  // Counts the slot cycles of one read from the totals at the end of its trace. The trace is
  // switched on for this run alone, so no other command writes over the file.
  auto slots = [&](const std::string& rom) {
    environment.trace = (folder / "trace.txt").string();
    const Result read = zeb({"read", rom, "0"});
    environment.trace.reset();
    EXPECT_EQ(read.status, 0) << read.err;
    std::stringstream text;
    text << std::ifstream(folder / "trace.txt").rdbuf();
    long long cycles = 0;
    const std::size_t at = text.str().find("\ntotals: ");
    EXPECT_NE(at, std::string::npos) << text.str().substr(0, 200);
    if (at != std::string::npos) std::sscanf(text.str().c_str() + at, "\ntotals: %lld slot cycles", &cycles);
    return cycles;
  };
  // Both forms become the same ROM before the bus is touched, so the counts must be equal to the
  // slot.
  EXPECT_EQ(slots("043C1A00000000"), slots("04 3C 1A 00 00 00 00 A5"));
  EXPECT_LT(slots("04 3C 1A 00 00 00 00 A5") * 2, slots("04 3C 1A")) << "the prefix's survey costs more";
}

// Thousands of runs, each saving: the bus file in memory where the machine has a folder
// there, so that the disk's syncs do not set the pace.
class ZebWriteGuard : public Zeb {
 protected:
  // temp_directory_path reads TMPDIR, so it has to be set before the base class makes its folder.
  void SetUp() override {
    if (const char* old = std::getenv("TMPDIR")) saved_ = old;
    if (std::filesystem::is_directory("/dev/shm")) setenv("TMPDIR", "/dev/shm", 1);
    Zeb::SetUp();
  }
  void TearDown() override {
    Zeb::TearDown();
    // An empty saved_ means that the variable did not exist; it is removed again, not set to an
    // empty text.
    if (saved_) setenv("TMPDIR", saved_->c_str(), 1);
    else unsetenv("TMPDIR");
  }
  // The slots a command makes, from its trace's totals.
  std::int64_t slotsof(const std::vector<std::string>& args) {
    // The command really runs and leaves its effect on the bus, so a caller that needs the old
    // state must write its document again.
    const std::string trace = (folder / "trace.txt").string();
    environment.trace = trace;
    const Result result = zeb(args);
    environment.trace.reset();
    EXPECT_EQ(result.status, 0) << result.err;
    std::stringstream text;
    text << std::ifstream(trace).rdbuf();
    long long cycles = 0, resets = 0;
    const std::size_t at = text.str().find("\ntotals: ");
    // Both numbers must be read. Without them the function would return 0, and a sweep up to 0
    // would try a single place.
    if (at == std::string::npos || std::sscanf(text.str().c_str() + at, "\ntotals: %lld slot cycles, %lld resets", &cycles, &resets) != 2)
      ADD_FAILURE() << "no totals in the trace";
    // The trace totals cycles and resets apart, and a fault can come during either, so the length
    // of a run is their sum.
    return cycles + resets;
  }
  struct Faulted {
    int status;
    std::string err;
    std::string holds;  // what the bus holds afterwards, the faults gone
  };
  // Runs `args` on `document` with `faults` on the port or device at `where`; then what the
  // bus holds, as `look` reads it, the faults gone.
  Faulted faulted(const nlohmann::json& document, const nlohmann::json::json_pointer& where,
                                      const nlohmann::json& faults, const std::vector<std::string>& args,
                                      const std::vector<std::string>& look) {
    // A copy, so each run starts from the same document, whatever the runs before it did. The
    // faults travel inside the bus file, which is how they reach the program.
    nlohmann::json faulty = document;
    faulty[where]["faults"] = faults;
    writebus(faulty);
    const Result run = zeb(args);
    // What zeb saved, with the faults taken out before `look` runs: otherwise the button could
    // leave again, and the look would fail instead of telling what is stored.
    nlohmann::json kept = bus();
    kept[where].erase("faults");
    writebus(kept);
    return {run.status, run.err, zeb(look).out};
  }
  // The button at `index` pulled out `at` slots into the run and put back `back` slots later.
  Faulted faulted(const nlohmann::json& document, std::size_t index, std::int64_t at, std::int64_t back,
                                      const std::vector<std::string>& args, const std::vector<std::string>& look) {
    // The index counts the devices of port 1: 0 is the KT6208, 1 the KT5102 and 2 the 64-kbit
    // memory.
    return faulted(document, nlohmann::json::json_pointer("/ports/0/devices/" + std::to_string(index)),
                   {{"leave_after", at}, {"back_after", back}}, args, look);
  }
  // Bits flipped on the wire at random, both ways, from `seed`.
  // What a wire fault may make of a command: the button or the adapter not found, a button
  // that stopped answering, a read-back that differs.
  static bool wirefailure(int status) {
    // Other failures, such as a usage error or a wrong family, do not count: noise on the wire
    // must not turn into those.
    return status == zeb::notfoundstatus || status == zeb::stoppedstatus || status == zeb::readbackstatus ||
           status == zeb::noadapterstatus;
  }
  Faulted noisy(const nlohmann::json& document, double probability, int seed,
                                    const std::vector<std::string>& args, const std::vector<std::string>& look) {
    // The fault sits on the port and not on a device. The seed makes a run repeatable: a failure
    // names it.
    return faulted(document, nlohmann::json::json_pointer("/ports/0"),
                   {{"noise", {{"probability", probability}, {"seed", seed}}}}, args, look);
  }

 private:
  std::optional<std::string> saved_;
};

TEST_F(ZebWriteGuard, AWriteThatExitsZeroHasTakenWhereverTheButtonLeavesAndComesBack) {
  // Gives the page a content of its own, so that an old page, a new one and a blank one can be
  // told apart.
  ASSERT_EQ(zeb({"write", "0C", "200", "the old page stays whole"}).status, 0);
  const nlohmann::json document = bus();
  const std::vector<std::string> write = {"write", "0C", "200", "the new page, all of it"};
  const std::vector<std::string> look = {"read", "0C", "200", "--json"};
  const std::int64_t span = slotsof(write);
  // Measuring the run has already written the new page, so the old state is put back before it is
  // read.
  writebus(document);
  const std::string old = zeb(look).out;
  ASSERT_EQ(zeb(write).status, 0);
  const std::string fresh = zeb(look).out;
  int done = 0, failed = 0;
  for (std::int64_t at = 0; at <= span; at += 5) {  // 5: prime to the 8 slots of a byte
    // A button back after 1 slot is hardly missed, one back after 10 is away for more than a byte.
    for (const std::int64_t back : {1, 10}) {
      const auto [status, err, holds] = faulted(document, 2, at, back, write, look);
      ASSERT_TRUE(status == zeb::donestatus || status == zeb::notfoundstatus || status == zeb::stoppedstatus ||
                  status == zeb::readbackstatus)
          << "status " << status << " at " << at;
      (status == 0 ? done : failed)++;
      // Success must mean the new page. A failure may leave either page, because the button can
      // leave after the copy but before zeb has read it back; anything else is a damaged page.
      if (status == 0) EXPECT_EQ(holds, fresh) << "exit 0, but the page is not the one written: left at slot " << at << ", back after " << back;
      else EXPECT_TRUE(holds == old || holds == fresh) << "a failed write destroyed the old page: left at slot " << at << ", back after " << back;
    }
  }
  // Both outcomes must occur: a sweep in which each run succeeds, or each run fails, would test
  // only half of the rule.
  EXPECT_GT(done, 0);
  EXPECT_GT(failed, 0);
}

TEST_F(ZebWriteGuard, ASubkeyWriteThatExitsZeroHasTakenWhereverTheButtonLeavesAndComesBack) {
  password = "newpass";
  const nlohmann::json document = bus();
  const std::vector<std::string> write = {"subkey", "02", "1", "write", "--id", "new id", "the new secure data, every byte"};
  const std::vector<std::string> look = {"subkey", "02", "1", "read", "--json"};
  // This run also stores the new subkey in the bus file, so the next line reads the wanted result.
  // `document` was taken before it and still holds the old one.
  const std::int64_t span = slotsof(write);
  const std::string fresh = zeb(look).out;
  int done = 0;
  // 7 shares no factor with the 8 slots of a byte, so eight steps touch each bit position once: 0,
  // 7, 6, 5 and so on.
  for (std::int64_t at = 0; at <= span; at += 7) {
    for (const std::int64_t back : {1, 10}) {
      const auto [status, err, holds] = faulted(document, 1, at, back, write, look);
      // No status for a missing adapter here: the button leaves, the adapter stays.
      ASSERT_TRUE(status == zeb::donestatus || status == zeb::notfoundstatus || status == zeb::stoppedstatus ||
                  status == zeb::readbackstatus)
          << "status " << status << " at " << at;
      done += status == 0;
      if (status == 0) {
        // The contents are compared for exit 0 alone; a run that fails only has to end with one of
        // the statuses above.
        EXPECT_EQ(holds, fresh) << "exit 0, but the subkey is not the one written: left at slot " << at << ", back after "
                                << back;
      }
    }
  }
  EXPECT_GT(done, 0);
}

// A wire that flips bits can make a page write fail, but the page then holds what it held
// or all that was written, never a mix; a write that exits 0 has taken.
TEST_F(ZebWriteGuard, APageWriteOnANoisyWireTakesWhollyOrNotAtAll) {
  // One button for each class that writes pages: the 64-kbit memory and the clock button.
  const char* roms[] = {"0C", "04"};
  for (const char* rom : roms) {
    SCOPED_TRACE(rom);
    // Starts each ROM from the demo bus, without the last noisy run of the one before.
    writebus(sim::demobus(start));
    ASSERT_EQ(zeb({"write", rom, "3", "the old page stays whole"}).status, 0);
    const nlohmann::json document = bus();
    const std::vector<std::string> write = {"write", rom, "3", "the new page, all of it"};
    const std::vector<std::string> look = {"read", rom, "3", "--json"};
    const std::string old = zeb(look).out;
    ASSERT_EQ(zeb(write).status, 0);
    const std::string fresh = zeb(look).out;
    int done = 0, failed = 0;
    // At one flip in a thousand some of the 150 runs come through and some fail, which the two
    // counts after the loop insist on.
    for (int seed = 1; seed <= 150; ++seed) {
      const auto [status, err, holds] = noisy(document, 0.001, seed, write, look);
      ASSERT_TRUE(status == zeb::donestatus || wirefailure(status)) << "status " << status << ", seed " << seed;
      (status == 0 ? done : failed)++;
      if (status == 0) {
        EXPECT_EQ(holds, fresh) << "exit 0, but the page is not the one written: seed " << seed;
      } else {
        // A failure must also say so: a bare status without a message would not do.
        EXPECT_NE(err.find("zeb write: "), std::string::npos) << err;
        EXPECT_TRUE(holds == old || holds == fresh) << "a failed write changed the page to " << holds << ": seed " << seed;
      }
    }
    EXPECT_GT(done, 0);
    EXPECT_GT(failed, 0);
  }
}

// The same for a load of a whole 64-kbit memory: page by page, each old or new.
TEST_F(ZebWriteGuard, ALoadOnANoisyWireLeavesEveryPageOldOrNew) {
  std::string older(8192, '\0'), newer(8192, '\0');
  for (std::size_t i = 0; i < older.size(); ++i) {
    // The two patterns agree only where i * 7 + 1 and i * 13 + 5 are equal modulo 256, at i = 42,
    // 170 and so on, one byte in 128. So the old and the new content of a page always differ, and
    // a mixed page equals neither.
    older[i] = static_cast<char>(i * 7 + 1);
    newer[i] = static_cast<char>(i * 13 + 5);
  }
  const std::string oldfile = (folder / "old.bin").string(), newfile = (folder / "new.bin").string();
  std::ofstream(oldfile, std::ios::binary) << older;
  std::ofstream(newfile, std::ios::binary) << newer;
  ASSERT_EQ(zeb({"load", "0C", oldfile}).status, 0);
  const nlohmann::json document = bus();
  const std::vector<std::string> load = {"load", "0C", newfile};
  const std::vector<std::string> look = {"dump", "0C"};
  // Stops the test if the old contents did not arrive, since each comparison below rests on them.
  ASSERT_EQ(zeb(look).out, older);
  int done = 0, failed = 0;
  for (int seed = 1; seed <= 12; ++seed) {
    // A hundredth of the rate used for a single page: a load sends 256 pages, and at the higher
    // rate hardly a run would get through.
    const auto [status, err, holds] = noisy(document, 0.00001, seed, load, look);
    ASSERT_TRUE(status == zeb::donestatus || wirefailure(status)) << "status " << status << ", seed " << seed;
    (status == 0 ? done : failed)++;
    // Asserted before the loop below cuts pages out of `older` and `newer` at the same places: a
    // longer dump would run past their end.
    ASSERT_EQ(holds.size(), newer.size());
    if (status == 0) {
      EXPECT_EQ(holds, newer) << "exit 0, but the memory is not the one loaded: seed " << seed;
    } else {
      EXPECT_NE(err.find("zeb load: "), std::string::npos) << err;
    }
    for (std::size_t at = 0; at < holds.size(); at += 32) {
      const std::string page = holds.substr(at, 32);
      // Old and new pages may stand side by side after a load that broke off; within a page they
      // may not mix.
      EXPECT_TRUE(page == older.substr(at, 32) || page == newer.substr(at, 32))
          << "page " << at / 32 << " is neither old nor new: seed " << seed;
    }
  }
  EXPECT_GT(done, 0);
  EXPECT_GT(failed, 0);
}

// The real program: a password piped in, and watch ended by SIGINT with status 0.
class ZebProgram : public Zeb {
 protected:
  // The command runs in a subshell, so the redirections here catch the output of a whole pipeline,
  // while one inside `command` still wins for its own program. ZEB_BUS and TZ are exported first
  // and so reach each program in it.
  Result program(const std::string& command) {
    const std::string outfile = (folder / "out").string(), errfile = (folder / "err").string();
    const std::string line =
        "export ZEB_BUS=sim:" + path + " TZ=UTC; (" + command + ") >" + outfile + " 2>" + errfile;
    const int status = std::system(line.c_str());
    auto slurp = [](const std::string& name) {
      std::stringstream text;
      text << std::ifstream(name).rdbuf();
      return text.str();
    };
    // -1 stands for a shell that did not exit by itself; no real exit status can be mistaken for
    // it.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(outfile), slurp(errfile)};
  }
};

// With the host's clock past what the button holds, 'now' is refused before the bus is
// touched; read through 64-bit nanoseconds, the year 10240 wrapped into one it can hold.
TEST_F(ZebProgram, AHostClockBeyondTheButtonsIsRefusedAsNow) {
  if (std::system("command -v faketime >/dev/null") != 0) GTEST_SKIP() << "needs faketime";
  const std::string before = bus().dump();
  // A 32-bit count of seconds from 1970 ends in 2106 at the latest, so 2200 is simply too far.
  // 64-bit nanoseconds come round after about 584.5 years: 10240 is 8270 years on, 14 rounds and
  // 86 years, and would read as 2056.
  for (const char* year : {"2200", "10240"}) {
    SCOPED_TRACE(year);
    // faketime works through a preloaded library, which a build with the address sanitizer would
    // refuse to start with unless this option is set.
    const Result result = program("ASAN_OPTIONS=verify_asan_link_order=0 faketime '" + std::string(year) +
                                  "-01-01 00:00:00' " ZEB_BINARY " clock 04 set now");
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("does not fit the button's 32-bit count"), std::string::npos) << result.err;
    EXPECT_EQ(bus().dump(), before);
  }
}

TEST_F(ZebProgram, TakesThePasswordFromTheFirstLineOfStandardInput) {
  Result result = program("printf 'open ses\\nnot this\\n' | " ZEB_BINARY " subkey 02 0 write --id gate 'the data'");
  EXPECT_EQ(result.status, 0) << result.err;
  // "open ses" is exactly 8 bytes, the most a subkey takes: the line break is not part of it.
  EXPECT_EQ(bus()["ports"][0]["devices"][1]["subkeys"][0]["password"], "6F4E3593AC58320F") << "the first line only";
  result = program("echo 'open sesame' | " ZEB_BINARY " subkey 02 0 read --json");
  EXPECT_EQ(result.status, 2) << "longer than 8 bytes";
  result = program("echo 'open ses' | " ZEB_BINARY " subkey 02 0 read --json");
  EXPECT_EQ(result.status, 0) << result.err;
  // The 16 digits are the 8 bytes of "the data", so the write and this read used the same
  // password.
  EXPECT_EQ(nlohmann::json::parse(result.out)["data"].get<std::string>().substr(0, 16), "7468652064617461");
  // An end of input before any line is no password, unlike an empty line.
  result = program(ZEB_BINARY " subkey 02 0 read </dev/null");
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("no password given"), std::string::npos) << result.err;
}

TEST_F(ZebProgram, WatchEndsAtAnInterruptWithStatusZero) {
  const std::string outfile = (folder / "watch").string();
  // fork and exec instead of program(), because the test needs the process number of zeb itself to
  // send it a signal.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("ZEB_BUS", ("sim:" + path).c_str(), 1);
    // Before exec, so that zeb inherits the file as its standard output. 126 and 127 are statuses
    // of their own for a child that never became zeb.
    if (freopen(outfile.c_str(), "w", stdout) == nullptr) _exit(126);
    execl(ZEB_BINARY, "zeb", "watch", "--json", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Four buttons arrive first; then an interrupt ends it.
  for (int wait = 0; wait < 500; ++wait) {
    std::ifstream in(outfile);
    int lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    if (lines >= 4) break;
    usleep(10000);
  }
  kill(child, SIGINT);
  int status = 0;
  // Waits for the end of zeb before the file is read again and the lock tried: both are settled
  // only then.
  waitpid(child, &status, 0);
  // A process killed by the signal would not count as exited: this shows that zeb caught the
  // interrupt and ended by itself.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::ifstream in(outfile);
  int arrived = 0;
  for (std::string line; std::getline(in, line);) arrived += nlohmann::json::parse(line)["event"] == "arrived";
  EXPECT_EQ(arrived, 4);
  // The lock is free again.
  EXPECT_NO_THROW(sim::BusLock{path});
}

TEST_F(ZebProgram, WatchEndsWhenItsReaderGoes) {
  // Waiting for the first button: once head has its line, watch ends and frees the bus,
  // though no line of its own ever meets the closed pipe. One button, so that no second line
  // of the same pass can meet it either.
  nlohmann::json document = sim::demobus(start);
  document["ports"][0]["devices"] = nlohmann::json::array({document["ports"][0]["devices"][0]});
  writebus(document);
  // The status goes to a file because a pipeline's own status is that of head. timeout ends a
  // watch that never notices, with 124.
  const Result result = program("{ timeout 20 " ZEB_BINARY " watch; echo $? >" + (folder / "status").string() +
                                "; } | head -1");
  EXPECT_TRUE(result.out.ends_with("  port 1  arrived  04 3C 1A 00 00 00 00 A5  KT6208\n")) << result.out;
  EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
  std::ifstream status(folder / "status");
  int code = -1;
  status >> code;
  EXPECT_EQ(code, 0) << "124 is timeout's: watch went on after its reader left";
  EXPECT_NO_THROW(sim::BusLock{path});
}

TEST_F(ZebProgram, OutputThatCannotBeWrittenIsAFailureOfItsOwn) {
  struct Case {
    const char* command;
    const char* redirect;
    const char* message;
  };
  // A command's own check speaks of it; the program's last one catches what runs before any.
  const Case cases[] = {
      {"list", ">/dev/full", "zeb list: done, but its output could not be written"},
      {"list", ">&-", "zeb list: done, but its output could not be written"},
      {"read 04 0", ">/dev/full", "zeb read: done, but its output could not be written"},
      {"write 04 2 hello", ">/dev/full", "zeb write: done, but its output could not be written"},
      {"watch", ">/dev/full", "zeb watch: its output could not be written"},
      {"--help", ">/dev/full", "zeb: cannot write to standard output"},
      {"--version", ">&-", "zeb: cannot write to standard output"},
  };
  for (const Case& c : cases) {
    // The redirection stands inside program()'s own and wins, so the captured standard output
    // stays empty and only the messages are looked at.
    const Result result = program("timeout 20 " ZEB_BINARY " " + std::string(c.command) + " " + c.redirect);
    EXPECT_EQ(result.status, zeb::outputstatus) << c.command << " " << c.redirect << ": " << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_NO_THROW(sim::BusLock{path}) << "the bus is free again";
  }
  // 68656C6C6F is "hello". The status tells of the lost output, not of the button, which took its
  // page.
  EXPECT_EQ(bus()["ports"][0]["devices"][0]["pages"][2].get<std::string>().substr(0, 10), "68656C6C6F")
      << "the write itself was done";
}

TEST_F(ZebProgram, WatchEndsWithStatusZeroWhenItsReaderGoesInTheMiddleOfAPass) {
  // A hundred buttons arrive in the first pass, more lines than the smallest pipe holds: the
  // watch is still writing them when its reader leaves, and a write meets the closed pipe.
  nlohmann::json document = sim::emptybus();
  nlohmann::json devices = nlohmann::json::array();
  for (int i = 0; i < 100; ++i) {
    char rom[32];
    // Seven bytes, with the number of the button as the second, so the hundred ROMs differ; the
    // bus adds the check byte.
    std::snprintf(rom, sizeof rom, "01 %02X 00 00 00 00 00", i);
    devices.push_back({{"rom", rom}});
  }
  document["ports"] = {{{"port", 1}, {"adapter", true}, {"devices", devices}}};
  writebus(document);
  int pipefds[2];
  ASSERT_EQ(pipe(pipefds), 0);
  // 100 lines of 80 characters are 8000 bytes, about twice what a pipe of 4096 holds, so the watch
  // cannot finish its first pass while nobody reads.
  fcntl(pipefds[1], F_SETPIPE_SZ, 4096);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("ZEB_BUS", ("sim:" + path).c_str(), 1);
    dup2(pipefds[1], STDOUT_FILENO);
    // The child must not keep the reading end: a pipe with any reader left never reports that its
    // reader went away.
    close(pipefds[0]);
    close(pipefds[1]);
    execl(ZEB_BINARY, "zeb", "watch", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipefds[1]);
  // The pipe full, the watch waits in a write; the reader takes a line's worth and goes.
  for (int wait = 0; wait < 500; ++wait) {
    int queued = 0;
    ioctl(pipefds[0], FIONREAD, &queued);
    // 4000 and not 4096: a short write to a pipe is not split, so with a write for each line it
    // can stop a little below full, at 51 lines or 4080 bytes.
    if (queued >= 4000) break;
    usleep(10000);
  }
  char line[100];
  // At most 100 bytes are taken, so far more is still to come than the pipe has room for, and a
  // later write must meet the closed end.
  ASSERT_GT(read(pipefds[0], line, sizeof line), 0);
  close(pipefds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // SIGPIPE would by default kill the program at that write. watch ignores it, sees the write fail
  // and exits normally.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NO_THROW(sim::BusLock{path});
}

}  // namespace

namespace {

class ZebRun : public ZebProgram {};

TEST_F(ZebRun, TracesTheBusWhereZebTraceSays) {
  const std::string trace = (folder / "trace.txt").string();
  Result result = program("ZEB_TRACE=" + trace + " " ZEB_BINARY " read 04 0");
  EXPECT_EQ(result.status, 0) << result.err;
  std::stringstream text;
  text << std::ifstream(trace).rdbuf();
  EXPECT_TRUE(text.str().starts_with("bus trace of zeb\n")) << text.str().substr(0, 200);
  // The trace names the command byte the read sent, so it shows the traffic of this run and not
  // just a heading.
  EXPECT_NE(text.str().find("F0h read memory"), std::string::npos);
  // Never over the bus file.
  result = program("ZEB_TRACE=" + path + " " ZEB_BINARY " list");
  // A trace written there would replace the bus with text, so it is refused as a usage error.
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("names the bus file"), std::string::npos) << result.err;
}

TEST_F(ZebRun, AFullRomGoesStraightToItsPort) {
  const std::string trace = (folder / "trace.txt").string();
  // The adapters opened, by the table address of their port.
  auto opened = [&](const std::string& args) {
    const Result result = program("ZEB_TRACE=" + trace + " " ZEB_BINARY " " + args);
    EXPECT_EQ(result.status, 0) << result.err;
    std::ifstream in(trace);
    std::string port, opens;
    for (std::string line; std::getline(in, line);) {
      // A "port" line comes before the lines that belong to it, so the last one seen tells which
      // port an "adapter open" means. Four characters hold an address such as 378h.
      if (line.starts_with("port ")) port = line.substr(5, 4);
      if (line.starts_with("adapter open")) opens += (opens.empty() ? "" : " ") + port;
    }
    return opens;
  };
  // The button is on the first port and answers there, so the other two are never opened.
  EXPECT_EQ(opened("read 0C01000000000032 0"), "378h");
  EXPECT_EQ(opened("read 0C 0"), "378h 278h 3BCh 378h") << "a prefix needs a survey";
  // With a single port the surveyed session is also the last one and is used for the read. In the
  // line above, the session left open is that of 3BCh, so 378h has to be opened a second time.
  EXPECT_EQ(opened("read 0C 0 --port 1"), "378h");
  EXPECT_EQ(opened("--port 2 list"), "278h");
}

TEST_F(ZebRun, AWriteWhoseSaveFailedEndsWithStatusThree) {
  // Saves that cannot grow a file past 1 KiB: the write reaches the button, its save fails.
  const Result result = program("trap '' XFSZ; ulimit -f 1; " ZEB_BINARY " write 04 2 hello");
  // The empty trap is inherited by zeb, so going over the file size limit fails the write instead
  // of killing the program. That failure becomes status 3.
  EXPECT_EQ(result.status, 3) << result.err;
  // The button took the page and gave it back, so the success line stands. What is missing is the
  // bus file's copy, and standard error tells of that.
  EXPECT_EQ(result.out, "page 2 of 04 3C 1A 00 00 00 00 A5 written and read back\n");
  EXPECT_TRUE(result.err.ends_with("zeb: 1 device write was not saved in " + path + "\n")) << result.err;
}

}  // namespace
