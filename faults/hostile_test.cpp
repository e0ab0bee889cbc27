// SPDX-License-Identifier: MIT
// The console tools started as an attacker or a careless script would start them: with
// something other than a file as the bus file, with standard descriptors closed, and
// with saves that fail.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "runner.h"

namespace faults {
namespace {

namespace fs = std::filesystem;

const char* const programs[] = {BUSPROBE, CLOCKSET, VAULTSET};

struct Shell {
  int status = -1;
  std::string out, err;
};

class Hostile : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = scratchfolder(std::string("hostile-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    bus = folder + "/bus.json";
  }
  void TearDown() override { removefolder(folder); }

  // Runs `command` in sh with ZEB_BUS=sim:`path` and TZ=UTC; stdout and stderr captured.
  Shell sh(const std::string& command, const std::string& path) {
    const std::string line = "cd '" + folder + "' && ZEB_BUS='sim:" + path + "' TZ=UTC timeout 60 sh -c '" + command +
                             "' >'" + folder + "/.out' 2>'" + folder + "/.err'";
    const int status = std::system(line.c_str());
    Shell result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = readfile(folder + "/.out");
    result.err = readfile(folder + "/.err");
    fs::remove(folder + "/.out");
    fs::remove(folder + "/.err");
    return result;
  }
  std::set<std::string> listing() {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
  }
  std::string name(const char* program) { return fs::path(program).filename().string(); }

  std::string folder, bus;
};

TEST_F(Hostile, OnlyARegularFileIsABusFile) {
  writefile(folder + "/real.json", "{\"format\": 1}\n");
  struct Case {
    const char* kind;
    std::string setup;  // makes bus.json
    std::string complaint;
  };
  const Case cases[] = {
      {"folder", "mkdir bus.json", "is a folder, not a regular file"},
      // Opened for reading, a FIFO would block every program for ever.
      {"FIFO", "mkfifo bus.json", "is a FIFO, not a regular file"},
      {"symbolic link", "ln -s real.json bus.json", "is a symbolic link, not a regular file"},
      {"dangling link", "ln -s nowhere.json bus.json", "is a symbolic link, not a regular file"},
      {"link loop", "ln -s bus.json bus.json", "is a symbolic link, not a regular file"},
  };
  for (const Case& c : cases) {
    fs::remove_all(bus);
    ASSERT_EQ(sh(c.setup, bus).status, 0) << c.kind;
    const auto before = listing();
    for (const char* program : programs) {
      const Shell run = sh(std::string(program) + " </dev/null", bus);
      EXPECT_EQ(run.status, 2) << name(program) << " on a " << c.kind;
      EXPECT_EQ(run.err, name(program) + ": bus file " + bus + " " + c.complaint + "\n");
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(listing(), before) << "nothing is written beside a " << c.kind;
    }
  }
  EXPECT_EQ(readfile(folder + "/real.json"), "{\"format\": 1}\n");
}

TEST_F(Hostile, ClosedStandardDescriptorsGetNoFileOfOurs) {
  // Closed standard output would make the lock file descriptor 1, and the output (IDs,
  // secure data) would land in it; closed standard input would read answers from it.
  for (const char* program : programs) {
    for (const char* closing : {">&-", "<&-", "<&- >&- 2>&-"}) {
      fs::remove(bus);
      const Shell run = sh("printf \"id pass data\\n\" | " + std::string(program) + " " + closing, bus);
      EXPECT_EQ(run.status, 0) << name(program) << " " << closing << ": " << run.err;
      EXPECT_EQ(fs::file_size(bus + ".lock"), 0u) << name(program) << " " << closing;
      EXPECT_NO_THROW(nlohmann::json::parse(readfile(bus))) << name(program) << " " << closing;
    }
  }
}

#ifdef ZEBSIM
TEST_F(Hostile, ClosedStandardDescriptorsGetNoFileOfZebsims) {
  ASSERT_EQ(sh(std::string(ZEBSIM) + " init", bus).status, 0);
  for (const char* closing : {">&-", "<&- >&- 2>&-"}) {
    const Shell run = sh(std::string(ZEBSIM) + " add 1 04 " + closing, bus);
    EXPECT_EQ(run.status, 0) << closing << ": " << run.err;
    EXPECT_EQ(fs::file_size(bus + ".lock"), 0u) << closing;
  }
  EXPECT_EQ(nlohmann::json::parse(readfile(bus))["ports"][0]["devices"].size(), 6u);
}
#endif

TEST_F(Hostile, ALostSaveEndsTheRunWithStatusThree) {
  // The demo bus first, then saves that cannot grow a file past 1 KiB: each one fails. The
  // limit's SIGXFSZ keeps its default action, which would end a program in the middle of a save.
  ASSERT_EQ(sh(BUSPROBE, bus).status, 0);
  // Every page of the memory button other than busprobe's fill, so each of its copies
  // changes what the button holds and needs a save.
  nlohmann::json document = nlohmann::json::parse(readfile(bus));
  for (auto& device : document["ports"][0]["devices"]) {
    if (!device["rom"].get<std::string>().starts_with("0C")) continue;
    for (auto& page : device["pages"]) {
      std::string text = page.get<std::string>();
      for (char& digit : text)
        if (std::isxdigit(static_cast<unsigned char>(digit))) digit = "FEDCBA9876543210"[std::stoi(std::string(1, digit), nullptr, 16)];
      page = text;
    }
  }
  { std::ofstream(bus) << document.dump(2) << '\n'; }
  const std::string before = readfile(bus);
  struct Case {
    const char* program;
    const char* input;
    const char* lost;
  };
  const Case cases[] = {
      {BUSPROBE, "", "254 device writes were"},
      {CLOCKSET, "word\n", "2 device writes were"},
      {VAULTSET, "id pass data\n", "2 device writes were"},
  };
  for (const Case& c : cases) {
    const std::string command = std::string("printf \"") + c.input + "\" | " + c.program;
    const Shell normal = sh(command, folder + "/copy.json");
    // Only the program is limited: its output goes through pipes, which have no size limit.
    Shell limited = sh("{ { ulimit -f 1; " + command + "; echo $? >.status; } 2>&1 >&3 | cat >&2; } 3>&1 | cat", bus);
    limited.status = std::stoi(readfile(folder + "/.status"));
    fs::remove(folder + "/.status");
    EXPECT_EQ(limited.status, 3) << name(c.program) << ": " << limited.err;
    // The run goes on as on hardware: the same output, one complaint, one count at the end.
    if (name(c.program) != "Clockset") {  // whose output holds the time of day
      EXPECT_EQ(limited.out, normal.out) << name(c.program);
    }
    EXPECT_EQ(std::count(limited.err.begin(), limited.err.end(), '\n'), 2) << limited.err;
    EXPECT_NE(limited.err.find("File too large"), std::string::npos) << limited.err;
    EXPECT_TRUE(limited.err.ends_with(name(c.program) + ": " + c.lost + " not saved in " + bus + "\n")) << limited.err;
    EXPECT_EQ(readfile(bus), before) << "a failed save leaves the file as it was";
    fs::remove(folder + "/copy.json");
  }
  EXPECT_EQ(listing(), (std::set<std::string>{"bus.json", "bus.json.lock", "copy.json.lock"})) << "no temporaries left";
}

}  // namespace
}  // namespace faults
