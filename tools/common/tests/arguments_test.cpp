// SPDX-License-Identifier: MIT
// The four programs' arguments, run as a user runs them: --help and --version answer,
// anything else is refused, and neither reaches the bus.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs the built programs through a shell and looks at exit status, both output streams and what
// appears in a scratch folder. The bus file, the trace and HOME all point into that folder, so a
// program that opened the bus when it should only answer leaves a file that leftbehind reports.
// Each test has its own folder, but the runs within a test share it.
struct Result {
  int status;
  std::string out, err;
};

class Arguments : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() /
             ("arguments-test-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    bus = folder / "bus.json";
    trace = folder / "trace";
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  // The program in `folder` as HOME, on the bus file `bus`, tracing into `trace`.
  Result run(const std::string& program, const std::string& args) {
    // The arguments are not quoted, so a case may hold several words or shell syntax such as ''
    // for an empty argument. XDG_STATE_HOME is emptied so that the caller's setting cannot lead a
    // default bus outside the folder, and /dev/null keeps a program from waiting for typed input.
    const std::string command = "cd '" + folder.string() + "' && ZEB_BUS='sim:" + bus.string() + "' ZEB_TRACE='" +
                                trace.string() + "' HOME='" + folder.string() + "' XDG_STATE_HOME= " +
                                PROGRAMS_FOLDER "/" + program + " " + args + " </dev/null >out 2>err";
    const int status = std::system(command.c_str());
    // A program killed by a signal has no exit code; -1 cannot equal an expected status.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(folder / "out"), slurp(folder / "err")};
  }
  static std::string slurp(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  // What the bus's folder holds besides the run's own output.
  std::vector<std::string> leftbehind() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name != "out" && name != "err") names.push_back(name);
    }
    return names;
  }

  std::filesystem::path folder, bus, trace;
};

const char* const programs[] = {"busprobe", "Clockset", "Vaultset", "clockview"};

TEST_F(Arguments, HelpAndVersionAnswerWithoutTheBus) {
  for (const std::string program : programs) {
    // With two words the first decides: "--help --bogus" is still a help and not a refusal.
    for (const std::string args : {"--help", "--version", "--help --bogus", "--version extra"}) {
      SCOPED_TRACE(program + " " + args);
      const Result result = run(program, args);
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.err, "");
      if (args.starts_with("--help")) {
        // rfind from position 0 can match only at the start. The prefix stops before the bracket,
        // because busprobe's line goes on with " | PASSES".
        EXPECT_EQ(result.out.rfind("usage: " + program + " [--help | --version", 0), 0u) << result.out;
        EXPECT_NE(result.out.find("See " + program + "(1).\n"), std::string::npos) << result.out;
      } else {
        EXPECT_EQ(result.out, program + " " ZEBKIT_VERSION "\n");
      }
      // Neither the bus file, nor its lock, nor a trace, nor the default bus under HOME.
      EXPECT_EQ(leftbehind(), std::vector<std::string>{});
    }
  }
}

TEST_F(Arguments, OthersAreOneUsageLineAndStatusTwo) {
  struct Case {
    std::string program, args, complaint;
  };
  // The cases sit on the edges of what counts as an option: "--" does, "-1" does not because a
  // digit follows the dash, and '' is an empty argument that is still refused. The printf case
  // puts a real ESC in the argument and expects it back as the four characters \x1B.
  const Case cases[] = {
      {"busprobe", "--bogus", "unknown option '--bogus'"},
      {"busprobe", "-h", "unknown option '-h'"},
      {"busprobe", "--", "unknown option '--'"},
      {"busprobe", "--help=yes", "unknown option '--help=yes'"},
      {"Clockset", "--bogus", "unknown option '--bogus'"},
      {"Clockset", "now", "takes no arguments, given 'now'"},
      {"Clockset", "-1", "takes no arguments, given '-1'"},
      {"Vaultset", "-V", "unknown option '-V'"},
      {"Vaultset", "''", "takes no arguments, given ''"},
      {"clockview", "\"$(printf '%b' '--\\033[2J')\"", "unknown option '--\\x1B[2J'"},
      {"clockview", "1 2", "takes no arguments, given '1'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + " " + c.args);
    const Result result = run(c.program, c.args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.program + ": " + c.complaint + "; usage: " + c.program + " [--help | --version" +
                              (c.program == "busprobe" ? " | PASSES" : "") + "]\n");
    EXPECT_EQ(leftbehind(), std::vector<std::string>{});
  }
}

TEST_F(Arguments, ABusFileThatIsThereIsLeftAsItWas) {
  ASSERT_EQ(run("busprobe", "").status, 0);  // makes the demo bus
  // The survey just run left a trace; without its removal the check below would find that one.
  std::filesystem::remove(trace);
  const std::string before = slurp(bus);
  // The time catches a rewrite with the same bytes, which comparing the text would miss.
  const auto written = std::filesystem::last_write_time(bus);
  for (const std::string program : programs) {
    for (const std::string args : {"--help", "--bogus"}) {
      SCOPED_TRACE(program + " " + args);
      // Status and output are checked by the tests above; here only the files matter.
      run(program, args);
      EXPECT_EQ(slurp(bus), before);
      EXPECT_EQ(std::filesystem::last_write_time(bus), written);
      EXPECT_FALSE(std::filesystem::exists(trace));
    }
  }
}

// busprobe's own argument still runs the survey, and only the first is looked at.
TEST_F(Arguments, BusprobeTakesItsPassCount) {
  struct Case {
    std::string args;
    int passes;
  };
  // Negative numbers and words give no pass, and 65537 gives one, as 65537 - 65536 = 1. Neither is
  // a usage error: the status stays 0.
  const Case cases[] = {{"2", 2}, {"2 --bogus", 2}, {"-1", 0}, {"-9", 0}, {"abc", 0}, {"65537 x", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Result result = run("busprobe", c.args);
    EXPECT_EQ(result.status, 0) << result.err;
    // The heading is counted once per pass; searching on from at + 1 moves past the match just
    // found.
    std::size_t blocks = 0;
    for (std::size_t at = result.out.find("button(s) on port address 378"); at != std::string::npos;
         at = result.out.find("button(s) on port address 378", at + 1))
      ++blocks;
    EXPECT_EQ(blocks, static_cast<std::size_t>(c.passes)) << result.out;
    // The total is printed even when no pass ran.
    EXPECT_NE(result.out.find("Number of total buttons found = "), std::string::npos) << result.out;
  }
}

}  // namespace
