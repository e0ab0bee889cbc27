// SPDX-License-Identifier: MIT
// Every console tool on the bus under every kind of fault and under random combinations:
// it ends, does not crash, prints one of the outcomes it allows, and leaves a bus file that
// loads and holds every write its output shows as done.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <ostream>

#include "busfilecheck.h"
#include "faultcases.h"
#include "outcomes.h"
#include "runner.h"

namespace faults {
namespace {

// Far beyond any run on a simulated bus, where every poll of the library is bounded.
constexpr double timeoutseconds = 60;
constexpr std::uint32_t randomcases = 12;

enum class Tool { busprobe, clockset, vaultset };

struct Case {
  Tool tool;
  FaultCase fault;
  std::vector<std::string> words;
  int passes = 1;
};

const char* toolname(Tool tool) {
  switch (tool) {
    case Tool::busprobe: return "busprobe";
    case Tool::clockset: return "Clockset";
    case Tool::vaultset: return "Vaultset";
  }
  return "";
}

std::string binary(Tool tool) {
  switch (tool) {
    case Tool::busprobe: return BUSPROBE;
    case Tool::clockset: return CLOCKSET;
    case Tool::vaultset: return VAULTSET;
  }
  return "";
}

// Words the tools read: one per clock button, three per subkey button, and one to spare.
std::vector<std::string> tablewords(Tool tool) {
  if (tool == Tool::clockset) return {"first-word", "second-word", "spare"};
  if (tool == Tool::vaultset) return {"id-one", "pass-one", "data-one", "id-two", "pass-two", "data-two", "spare"};
  return {};
}

void PrintTo(const Case& c, std::ostream* out) { *out << toolname(c.tool) << " with " << c.fault.faults.dump(); }

std::vector<Case> cases() {
  std::vector<Case> all;
  for (const Tool tool : {Tool::busprobe, Tool::clockset, Tool::vaultset}) {
    for (const FaultCase& fault : faulttable()) {
      if (fault.endofinput && tool == Tool::busprobe) continue;  // reads no input
      all.push_back({tool, fault, fault.endofinput ? std::vector<std::string>{} : tablewords(tool)});
    }
    for (std::uint32_t seed = 1; seed <= randomcases; ++seed) {
      const std::size_t wanted = tool == Tool::clockset ? 2 : 6;
      all.push_back({tool, randomcase(seed), randomwords(seed, wanted), tool == Tool::busprobe ? randompasses(seed) : 1});
    }
  }
  return all;
}

// A word as the tools read it: at most 79 characters, the rest of it dropped.
std::string readword(const std::vector<std::string>& words, std::size_t index) {
  return index < words.size() ? words[index].substr(0, 79) : std::string();
}

std::vector<std::uint8_t> field(const std::string& word, std::size_t size) {
  std::vector<std::uint8_t> bytes(size, 0);
  std::memcpy(bytes.data(), word.data(), std::min(size, word.size()));
  return bytes;
}

// The page busprobe fills: its text, a zero byte, then spaces.
Page filledpage(int index) {
  char text[32];
  std::memset(text, ' ', sizeof text);
  std::snprintf(text, sizeof text, "This is secure memory page #%d", index);
  Page page;
  std::memcpy(page.data(), text, page.size());
  return page;
}

class ConsoleTool : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    folder_ = scratchfolder("zebkit-faults-" + name);
    busfile_ = folder_ + "/bus.json";
  }
  void TearDown() override {
    if (!HasFailure()) removefolder(folder_);
  }
  std::string folder_, busfile_;
};

void checkprobe(const Case& c, const ProgramRun& run, const nlohmann::json& after, std::string& summary) {
  const ProbeOutcome outcome = readprobe(run.out, run.status, c.passes);
  ASSERT_EQ(outcome.error, "") << run.out;
  // The last fill of each memory button: a page read back as written is in the file.
  std::map<Rom, const ProbedButton*> last;
  for (const ProbedButton& b : outcome.buttons) {
    if (b.rom[0] == 0x0C && !b.pagesread.empty()) last[b.rom] = &b;
  }
  summary = std::to_string(outcome.buttons.size()) + " ROM lines";
  for (const auto& [rom, probed] : last) {
    const nlohmann::json* entry = button(after, rom);
    if (entry == nullptr) continue;  // a ROM that noise made up
    int asfilled = 0;
    for (int i = 0; i < 254; ++i) {
      if (probed->pagesread[i] == filledpage(i)) ++asfilled;
    }
    summary += ", " + std::to_string(asfilled) + " of 254 pages read back as filled";
    for (int i = 0; i < 254; ++i) {
      const Page expected = filledpage(i);
      if (probed->pagesread[i] != expected) continue;
      const auto page = pageof(*entry, static_cast<std::size_t>(i));
      EXPECT_TRUE(std::equal(page.begin(), page.end(), expected.begin()))
          << romtext(rom) << ": page " << i << " read back as written but not in the bus file";
    }
  }
}

void checkclockset(const Case& c, const ProgramRun& run, const nlohmann::json& after, std::string& summary) {
  const ClockOutcome outcome = readclockset(run.out, run.status);
  ASSERT_EQ(outcome.error, "") << run.out;
  std::map<Rom, std::pair<const ClockDialogue*, std::string>> last;
  std::size_t word = 0;
  int asset = 0, aswritten = 0;
  for (const ClockDialogue& d : outcome.dialogues) {
    last[d.rom] = {&d, d.prompted ? readword(c.words, word++).substr(0, 31) : std::string()};
    if (d.readtime && *d.readtime >= d.settime && *d.readtime <= d.settime + 2) ++asset;
    if (d.readback && *d.readback == last[d.rom].second) ++aswritten;
  }
  summary = std::to_string(outcome.dialogues.size()) + " dialogues, " + std::to_string(asset) + " clocks and " +
            std::to_string(aswritten) + " words read back as set";
  for (const auto& [rom, seen] : last) {
    const auto& [d, written] = seen;
    const nlohmann::json* entry = button(after, rom);
    if (entry == nullptr) continue;
    if (d->readtime && *d->readtime >= d->settime && *d->readtime <= d->settime + 2) {
      const auto registers = bytesof(*entry, "registers", 32);
      std::int64_t clock = 0;
      for (int i = 0; i < 4; ++i) clock |= std::int64_t{registers[3 + i]} << (8 * i);
      EXPECT_TRUE(registers[1] & 0x10) << romtext(rom) << ": clock read back as set, oscillator off in the file";
      EXPECT_NEAR(static_cast<double>(clock), static_cast<double>(entry->value("saved_at", std::int64_t{0})), 5)
          << romtext(rom) << ": clock read back as set, not in the file";
    }
    if (d->readback && *d->readback == written) {
      const auto page = pageof(*entry, 0);
      EXPECT_EQ(std::string(page.begin(), page.begin() + static_cast<long>(written.size())), written)
          << romtext(rom) << ": page 0 read back as written, not in the file";
      if (written.size() < 32) {
        EXPECT_EQ(page[written.size()], 0) << romtext(rom);
      }
    }
  }
}

void checkvaultset(const Case& c, const ProgramRun& run, const nlohmann::json& after, std::string& summary) {
  const VaultOutcome outcome = readvaultset(run.out, run.status);
  ASSERT_EQ(outcome.error, "") << run.out;
  std::map<Rom, std::pair<const VaultDialogue*, std::size_t>> last;
  int astyped = 0;
  for (std::size_t k = 0; k < outcome.dialogues.size(); ++k) {
    const VaultDialogue& d = outcome.dialogues[k];
    last[d.rom] = {&d, k};
    const auto id = field(readword(c.words, 3 * k), 8);
    const auto data = field(readword(c.words, 3 * k + 2), 48);
    if (d.id && *d.id == visible(id.data(), id.size()) && *d.data == visible(data.data(), data.size())) ++astyped;
  }
  summary = std::to_string(outcome.dialogues.size()) + " dialogues, " + std::to_string(astyped) +
            " subkeys read back as typed";
  for (const auto& [rom, seen] : last) {
    const auto& [d, k] = seen;
    const nlohmann::json* entry = button(after, rom);
    if (entry == nullptr || !d->id) continue;
    const auto id = field(readword(c.words, 3 * k), 8);
    const auto password = field(readword(c.words, 3 * k + 1), 8);
    const auto data = field(readword(c.words, 3 * k + 2), 48);
    if (*d->id != visible(id.data(), id.size()) || *d->data != visible(data.data(), data.size())) continue;
    // Read back as written, with the new password: all three are in the file.
    const auto fileid = subkeyfield(*entry, 0, "id", 8);
    const auto filedata = subkeyfield(*entry, 0, "data", 48);
    EXPECT_EQ(subkeyfield(*entry, 0, "password", 8), password) << romtext(rom);
    if (c.fault.noisy()) {
      // Noise may have turned a zero byte the tool does not print into another.
      EXPECT_EQ(visible(fileid.data(), 8), *d->id) << romtext(rom);
      EXPECT_EQ(visible(filedata.data(), 48), *d->data) << romtext(rom);
    } else {
      EXPECT_EQ(fileid, id) << romtext(rom);
      EXPECT_EQ(filedata, data) << romtext(rom);
    }
  }
}

TEST_P(ConsoleTool, EndsWithAnAllowedOutcomeAndKeepsItsWrites) {
  const Case& c = GetParam();
  const nlohmann::json before = withfaults(basebus(), c.fault);
  writefile(busfile_, before.dump(2));
  std::string input;
  for (const std::string& w : c.words) input += w + "\n";
  std::vector<std::string> args;
  if (c.tool == Tool::busprobe && c.passes != 1) args.push_back(std::to_string(c.passes));

  const ProgramRun run = runprogram(binary(c.tool), args, input, busfile_, timeoutseconds);
  SCOPED_TRACE("faults: " + c.fault.faults.dump() + ", status " + std::to_string(run.status) + ", bus file " +
               busfile_);
  ASSERT_EQ(processfault(run), "") << run.out;

  const std::string text = readfile(busfile_);
  ASSERT_EQ(loaderror(text), "") << text;
  const nlohmann::json after = nlohmann::json::parse(text);
  // Noise can address a button other than the one selected, so only a quiet bus promises
  // that the other buttons stay as they were.
  std::vector<std::uint8_t> written;
  if (c.tool == Tool::busprobe) written = {0x0C};
  if (c.tool == Tool::clockset) written = {0x04, 0x84};
  if (c.tool == Tool::vaultset) written = {0x02, 0x82};
  if (c.fault.noisy()) written = {0x04, 0x84, 0x02, 0x82, 0x0C};
  EXPECT_EQ(samebuttons(before, after, written), "");

  std::string summary;
  switch (c.tool) {
    case Tool::busprobe: checkprobe(c, run, after, summary); break;
    case Tool::clockset: checkclockset(c, run, after, summary); break;
    case Tool::vaultset: checkvaultset(c, run, after, summary); break;
  }
  // One line per run for the table of outcomes.
  const std::string last = run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1);
  std::printf("outcome %s %s: status %d, %.2f s, %s, last line \"%s\", faults %s\n", toolname(c.tool),
              c.fault.name.c_str(), run.status, run.seconds, summary.c_str(), last.substr(0, last.find('\n')).c_str(),
              c.fault.faults.dump().c_str());
}

INSTANTIATE_TEST_SUITE_P(Faults, ConsoleTool, testing::ValuesIn(cases()), [](const auto& info) {
  return std::string(toolname(info.param.tool)) + "_" + info.param.fault.name;
});

}  // namespace
}  // namespace faults
