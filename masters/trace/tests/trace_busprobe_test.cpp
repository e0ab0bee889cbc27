// SPDX-License-Identifier: MIT
// The survey run through the tracer: what busprobe prints is what the trace decoded.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "busprobe/testing/run.h"
#include "zebkit/buslink.h"
#include "trace/trace.h"
#include "sim/busfile.h"
#include "sim/testing/testbus.h"

namespace {

// Runs the busprobe survey on a simulated bus through a tracer and holds its printed output
// against the trace. Each test starts from the demo bus, gets both texts from traced() as a
// Survey, and picks matching parts out of them by fixed prefixes and column positions. A change to
// the layout of either text therefore shows up here.
std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct Survey {
  std::string output;
  std::vector<std::string> trace;
};

Survey traced(const nlohmann::json& document) {
  sim::testing::TestBus bus(document);
  std::FILE* file = std::tmpfile();
  Survey result;
  {
    // The tracer lives in this inner block because leaving it ends the trace: the totals and the
    // summary line must be in the file before it is rewound and read.
    trace::Tracer tracer(bus.machine, file, "busprobe", [&bus] { return bus.machine.summary(); });
    buslink::startrun(tracer);
    const busprobe::testing::Printed printed = busprobe::testing::runbusprobe();
    EXPECT_EQ(printed.status, 0);
    result.output = printed.output;
  }
  std::rewind(file);
  std::string all;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, file) != nullptr) all += buffer;
  std::fclose(file);
  result.trace = split(all);
  return result;
}

// The demo bus, its secure-subkey button with a scratchpad of 40h, 41h, ... 7Fh.
nlohmann::json demo() {
  nlohmann::json document = sim::demobus(sim::testing::teststart);
  std::uint8_t scratch[64];
  // The 64 values all differ and are printable or at least not line ends, so a byte lost, doubled
  // or moved changes the dump.
  for (int i = 0; i < 64; ++i) scratch[i] = static_cast<std::uint8_t>(0x40 + i);
  for (auto& device : document["ports"][0]["devices"])
    if (device["rom"].get<std::string>().rfind("02", 0) == 0) device["scratchpad"] = sim::hextext(scratch, 64);
  return document;
}

TEST(TracedSurvey, ButtonsListedAreTheSearchResultsInOrder) {
  const Survey s = traced(demo());
  std::vector<std::string> listed;
  // The prefix is 10 characters long, and 23 characters hold eight hex pairs with seven spaces
  // between them.
  for (const auto& line : split(s.output))
    if (line.rfind("Rom Data: ", 0) == 0) listed.push_back(line.substr(10, 23));
  std::vector<std::string> searched;
  for (const auto& line : s.trace) {
    if (line.rfind("  F0h search: ", 0) != 0) continue;
    // Cutting at 23 characters also drops any note on discrepancies that follows the ROM data.
    const std::string found = line.substr(14, 23);
    // Selections of the button just found repeat it.
    if (searched.empty() || searched.back() != found) searched.push_back(found);
  }
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(searched, listed);
}

TEST(TracedSurvey, ReadsInTheTraceAreTheBytesTheSurveyPrinted) {
  const Survey s = traced(demo());
  // The scratchpad dump: 64 raw characters after its heading.
  const std::string heading = "\nScratchpad data:\n";
  const std::size_t at = s.output.find(heading);
  ASSERT_NE(at, std::string::npos);
  std::string dumped;
  for (char c : s.output.substr(at + heading.size(), 64)) {
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02X", static_cast<unsigned char>(c));
    dumped += hex;
  }
  // The page read-back at overdrive: 254 rows of "<XX>" groups, one read-memory command.
  std::vector<std::string> pages;
  for (const auto& line : split(s.output))
    if (line.size() == 32 * 4 && line[0] == '<') pages.push_back(line);
  ASSERT_EQ(pages.size(), 254u);

  std::string scratchtrace;
  std::vector<std::string> pagetrace;
  for (std::size_t i = 0; i < s.trace.size(); ++i) {
    if (s.trace[i] == "    69h read subkey scratchpad: > 69 C0 3F") {
      // The 64 bytes fill two rows of 32. Dropping six spaces and the direction sign leaves a
      // space before each pair, the form built in dumped.
      for (std::size_t k = i + 1; k < i + 3 && k < s.trace.size(); ++k) scratchtrace += s.trace[k].substr(7);
    }
    if (s.trace[i] == "    F0h read memory: > F0 00 00") {
      for (std::size_t k = i + 1; k < s.trace.size() && s.trace[k].rfind("      < ", 0) == 0; ++k) {
        std::string row;
        // The first hex pair starts at column 8 and the next ones follow every 3 columns; 32 pairs
        // rewritten as "<XX>" give the 128 characters by which the survey's rows were picked.
        for (std::size_t c = 8; c + 2 <= s.trace[k].size(); c += 3) row += "<" + s.trace[k].substr(c, 2) + ">";
        pagetrace.push_back(row);
      }
    }
  }
  EXPECT_EQ(scratchtrace, dumped);
  EXPECT_EQ(pagetrace, pages);
}

TEST(TracedSurvey, EveryReopenIsACloseThenAnOpen) {
  const Survey s = traced(demo());
  // Port 1: one open, then a close and an open per button, then the close; ports 2 and 3 are bare.
  int opens = 0;
  int closes = 0;
  for (std::size_t i = 0; i < s.trace.size(); ++i) {
    if (s.trace[i] == "adapter open: answers time slots after 1 attempt; speed probe: normal") ++opens;
    if (s.trace[i] == "adapter close: stops answering after 1 attempt") ++closes;
  }
  // With the demo bus's four buttons, that is 1 + 4 opens and 4 + 1 closes.
  EXPECT_EQ(opens, 5);
  EXPECT_EQ(closes, 5);
  EXPECT_EQ(s.trace.back().rfind("simulated bus: ", 0), 0u);
}

}  // namespace
