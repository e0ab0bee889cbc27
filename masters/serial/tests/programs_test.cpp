// SPDX-License-Identifier: MIT
// The programs and zeb on ZEB_BUS=serial:PATH, where PATH is a pseudo-terminal with a bus
// file's bus behind it: they print what they print on the simulated bus of the same file,
// and leave the same writes in it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <regex>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "runner.h"
#include "sim/busfile.h"
#include "sim/testing/testbus.h"

namespace {

using faults::ProgramRun;
using nlohmann::json;

constexpr double timeoutseconds = 60;

const json clock = {{"rom", "04 3C 1A 00 00 00 00"}};
const json subkey = {{"rom", "02 11 22 33 44 55 66"}};
const json memory = {{"rom", "0C 01 00 00 00 00 00"}};
const json romonly = {{"rom", "01 A0 B1 C2 D3 E4 F5"}};

// serialmodel on a bus file, from the constructor to the destructor (which ends it with
// SIGTERM, so it saves and lets the file go).
class Served {
 public:
  explicit Served(const std::string& busfile, const std::vector<std::string>& options = {}) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> args{SERIALMODEL};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(busfile);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    char buffer[256];
    std::string line;
    ssize_t n;
    while (line.find('\n') == std::string::npos && (n = read(out[0], buffer, sizeof buffer)) > 0) line.append(buffer, n);
    close(out[0]);
    path_ = line.substr(0, line.find('\n'));
  }
  ~Served() { end(); }
  // Ends the model; the bus file then holds what the buttons hold.
  int end() {
    if (pid_ <= 0) return status_;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
  }
  const std::string& path() const { return path_; }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  std::string path_;
};

class SerialPrograms : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = faults::scratchfolder("serial-programs"); }
  void TearDown() override { faults::removefolder(folder_); }

  // Two copies of one bus: one for the serial run, one for the simulated run beside it.
  void makebus(const json& document) {
    for (const char* name : {"serial.json", "sim.json"}) faults::writefile(file(name), document.dump(2));
  }
  std::string file(const std::string& name) const { return folder_ + "/" + name; }
  ProgramRun onserial(const Served& served, const std::string& program, const std::vector<std::string>& args = {},
                      const std::string& input = "") {
    return faults::runprogramon(program, args, input, "serial:" + served.path(), folder_, timeoutseconds);
  }
  ProgramRun onsim(const std::string& program, const std::vector<std::string>& args = {},
                   const std::string& input = "") {
    return faults::runprogram(program, args, input, file("sim.json"), timeoutseconds);
  }
  json devices(const std::string& name) const {
    return json::parse(faults::readfile(file(name)))["ports"][0]["devices"];
  }

  std::string folder_;
};

// zeb's statuses for a button that failed: not found, stopped answering, read back differs, no
// adapter, or another failure.
bool buttonfailed(int status) { return status == 1 || status == 5 || status == 6 || status == 7 || status == 9; }

// Clock readings change from one run to the next; the rest of the text may not.
std::string withouttimes(const std::string& text) { return std::regex_replace(text, std::regex("[0-9]"), "#"); }

TEST_F(SerialPrograms, BusprobeClocksetAndVaultsetPrintAndWriteAsOnTheSimulatedBus) {
  makebus(sim::testing::busof({clock, subkey, romonly}));
  Served served(file("serial.json"));
  ASSERT_FALSE(served.path().empty());

  const ProgramRun survey = onserial(served, BUSPROBE);
  EXPECT_EQ(survey.status, 0) << survey.err;
  EXPECT_EQ(survey.out, onsim(BUSPROBE).out);
  EXPECT_NE(survey.out.find("Found 3 button(s) on port address 378"), std::string::npos) << survey.out;

  const ProgramRun set = onserial(served, CLOCKSET, {}, "serial-word\n");
  EXPECT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(withouttimes(set.out), withouttimes(onsim(CLOCKSET, {}, "serial-word\n").out));

  const std::string fields = "door sesame secret-data\n";
  const ProgramRun vault = onserial(served, VAULTSET, {}, fields);
  EXPECT_EQ(vault.status, 0) << vault.err;
  EXPECT_EQ(vault.out, onsim(VAULTSET, {}, fields).out);
  EXPECT_TRUE(vault.err.empty()) << vault.err;

  ASSERT_EQ(served.end(), 0);
  const json serial = devices("serial.json");
  const json simulated = devices("sim.json");
  EXPECT_EQ(serial[0]["pages"][0], simulated[0]["pages"][0]);  // Clockset's word
  EXPECT_EQ(serial[1]["subkeys"], simulated[1]["subkeys"]);
}

TEST_F(SerialPrograms, ZebListsWritesAndReadsBack) {
  makebus(sim::testing::busof({clock, memory, subkey}));
  Served served(file("serial.json"));
  const ProgramRun list = onserial(served, ZEB, {"list"});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out, onsim(ZEB, {"list"}).out);

  for (const auto& args : std::vector<std::vector<std::string>>{
           {"write", "04", "3", "over the serial port"},
           {"write", "0C", "7", "memory page"},
           {"clock", "04", "set", "2027-01-01T08:00:00Z"},
       }) {
    const ProgramRun run = onserial(served, ZEB, args);
    EXPECT_EQ(run.status, 0) << args[0] << ": " << run.err;
    EXPECT_EQ(run.out, onsim(ZEB, args).out) << args[0];
  }
  const ProgramRun sub = onserial(served, ZEB, {"subkey", "02", "1", "write", "--id", "door", "vault data"}, "sesame\n");
  EXPECT_EQ(sub.status, 0) << sub.err;
  const ProgramRun read = onserial(served, ZEB, {"read", "04", "3"});
  EXPECT_NE(read.out.find("|over the serial"), std::string::npos) << read.out;
  const ProgramRun back = onserial(served, ZEB, {"subkey", "02", "1", "read"}, "sesame\n");
  EXPECT_NE(back.out.find("vault data"), std::string::npos) << back.out;

  ASSERT_EQ(served.end(), 0);
  const json devices = this->devices("serial.json");
  EXPECT_EQ(devices[1]["pages"][7].get<std::string>().substr(0, 22), "6D656D6F72792070616765");
}

TEST_F(SerialPrograms, AShortedWireIsAnErrorNamingTheDeviceAndWritesNothing) {
  json document = sim::testing::busof({clock, subkey});
  document["ports"][0]["faults"] = {{"held_low", true}};
  makebus(document);
  const std::string before = faults::readfile(file("serial.json"));
  Served served(file("serial.json"));
  // Clockset's own answer to an adapter that fails its check, and the line that says why.
  const ProgramRun set = onserial(served, CLOCKSET, {}, "word\n");
  EXPECT_NE(set.out.find("Unable to find KT8030 on port address 0378\n"), std::string::npos) << set.out;
  EXPECT_NE(set.err.find(served.path()), std::string::npos) << set.err;
  EXPECT_NE(set.err.find("held low"), std::string::npos) << set.err;
  const ProgramRun write = onserial(served, ZEB, {"write", "04", "1", "text"});
  EXPECT_TRUE(buttonfailed(write.status)) << write.status << write.err;
  EXPECT_NE(write.err.find(served.path()), std::string::npos) << write.err;
  // A list is no list of an empty bus: the search failed, and zeb says so.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"list"}, {"list", "--json"}}) {
    const ProgramRun list = onserial(served, ZEB, args);
    EXPECT_EQ(list.status, 6) << args.back() << ": " << list.out << list.err;
    EXPECT_EQ(list.out, "") << args.back();
    EXPECT_NE(list.err.find(served.path()), std::string::npos) << list.err;
    EXPECT_NE(list.err.find("held low"), std::string::npos) << list.err;
    EXPECT_NE(list.err.find("port 1 (378h): the bus master failed"), std::string::npos) << list.err;
  }
  ASSERT_EQ(served.end(), 0);
  EXPECT_EQ(faults::readfile(file("serial.json")), before);
}

TEST_F(SerialPrograms, ABusFormWithoutAPortIsRefused) {
  struct Case {
    std::string form;
    std::string says;
  };
  const Case cases[] = {
      {"serial", "needs the serial port's device"},
      {"serial:" + folder_ + "/nothing", "no serial port " + folder_ + "/nothing"},
      {"serial:/dev/null", "/dev/null is not a serial port"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = faults::runprogramon(BUSPROBE, {}, "", c.form, folder_, timeoutseconds);
    EXPECT_EQ(run.status, 2) << c.form;
    EXPECT_EQ(run.out, "") << c.form;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.form << ": " << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

// Random wrong and lost echoes: a write fails or succeeds, but never stores anything the
// caller did not ask for, anywhere on the bus.
TEST_F(SerialPrograms, WrongEchoesNeverWriteWhatWasNotAsked) {
  const json document = sim::testing::busof({memory, subkey, romonly});
  const std::vector<std::string> write{"write", "0C", "2", "written by a noisy wire"};
  // What the bus file holds after that write made on a clean wire.
  makebus(document);
  json clean;
  {
    Served served(file("serial.json"));
    ASSERT_EQ(onserial(served, ZEB, write).status, 0);
    ASSERT_EQ(served.end(), 0);
    clean = json::parse(faults::readfile(file("serial.json")));
  }
  const json cleanpage = clean["ports"][0]["devices"][0]["pages"][2];
  int written = 0;
  int failed = 0;
  for (int seed = 1; seed <= 6; ++seed) {
    makebus(document);
    const std::string before = faults::readfile(file("serial.json"));
    Served served(file("serial.json"), {"--wrong-echoes", "0.0005", "--seed", std::to_string(seed)});
    for (int i = 0; i < 4; ++i) {
      const ProgramRun run = onserial(served, ZEB, write);
      EXPECT_TRUE(run.status == 0 || buttonfailed(run.status)) << run.status << run.err;
      // A fault is told, naming the device, whether or not a later try got the write through.
      if (run.status != 0) {
        EXPECT_NE(run.err.find(served.path()), std::string::npos) << run.err;
      }
      (run.status == 0 ? written : failed) += 1;
    }
    ASSERT_EQ(served.end(), 0);
    const std::string after = faults::readfile(file("serial.json"));
    if (after == before) continue;  // nothing was ever stored
    json saved = json::parse(after);
    json& page = saved["ports"][0]["devices"][0]["pages"][2];
    // The page holds the text asked for or what it held before; nothing else changed.
    EXPECT_TRUE(page == cleanpage || page == std::string(64, '0')) << page;
    page = cleanpage;
    EXPECT_EQ(saved, clean) << "seed " << seed;
  }
  EXPECT_GT(written, 0);
  EXPECT_GT(failed, 0);
}

// A list under wrong echoes is the whole bus or a failure that names the device, never a
// shorter list that looks complete.
TEST_F(SerialPrograms, WrongEchoesNeverMakeAShortList) {
  makebus(sim::testing::busof({clock, memory, subkey, romonly}));
  const std::string whole = onsim(ZEB, {"list"}).out;
  int listed = 0;
  int failed = 0;
  for (int seed = 1; seed <= 4; ++seed) {
    Served served(file("serial.json"), {"--wrong-echoes", "0.002", "--seed", std::to_string(seed)});
    for (int i = 0; i < 4; ++i) {
      const ProgramRun run = onserial(served, ZEB, {"list"});
      if (run.status == 0) {
        EXPECT_EQ(run.out, whole) << "seed " << seed;
        ++listed;
        continue;
      }
      EXPECT_EQ(run.status, 6) << run.err;
      EXPECT_NE(run.err.find(served.path()), std::string::npos) << run.err;
      ++failed;
    }
  }
  EXPECT_GT(listed, 0);
  EXPECT_GT(failed, 0);
}

// The manual's example as it stands: serialmodel's options from its first line, the
// program and its arguments from the second, with the path the model printed.
TEST_F(SerialPrograms, TheManualsExampleRunsAsShown) {
  const std::string page = faults::readfile(std::string(SOURCEDIR) + "/docs/serial.md");
  std::smatch lines;
  ASSERT_TRUE(std::regex_search(page, lines,
                                std::regex("<!-- serialmodel-example -->\n    build/bin/serialmodel ([^&\n]*)bus\\.json &[^\n]*\n"
                                           "    ZEB_BUS=serial:/dev/pts/3 build/bin/zeb ([^\n]*)\n")))
      << "docs/serial.md shows no serialmodel example";
  const auto words = [](const std::string& text) {
    std::vector<std::string> split;
    std::istringstream in(text);
    for (std::string word; in >> word;) split.push_back(word);
    return split;
  };
  makebus(sim::demobus(sim::testing::teststart));
  Served served(file("serial.json"), words(lines[1].str()));
  ASSERT_FALSE(served.path().empty());
  const ProgramRun run = onserial(served, ZEB, words(lines[2].str()));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, onsim(ZEB, words(lines[2].str())).out);
}

}  // namespace
