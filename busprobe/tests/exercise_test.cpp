// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "busprobe/busprobe.h"
#include "busprobe/testing/run.h"
#include "zebkit/buslink.h"
#include "sim/filebus.h"
#include "sim/testing/testbus.h"

namespace {

const std::string memoryrom = "0C 01 00 00 00 00 00";
const std::string subkeyrom = "02 11 22 33 44 55 66";

std::string romline(const std::string& rom) { return "\nRom Data: " + sim::romtext(sim::parserom(rom)) + " "; }

// What page `index` holds after the fill: the text, its zero, then spaces.
std::string pagebytes(int index) {
  std::string page = "This is secure memory page #" + std::to_string(index);
  page += '\0';
  page.resize(32, ' ');
  return page;
}

std::string pagehex(int index) {
  const std::string page = pagebytes(index);
  return sim::hextext(reinterpret_cast<const std::uint8_t*>(page.data()), page.size());
}

std::string fillandreadback() {
  std::string text = "\nWriting memory contents\nReading memory contents\n";
  char group[8];
  for (int index = 0; index < 254; ++index) {
    for (const char byte : pagebytes(index)) {
      std::snprintf(group, sizeof group, "<%2.2X>", static_cast<unsigned char>(byte));
      text += group;
    }
    text += "\n";
  }
  return text;
}

using busprobe::testing::captured;

std::string survey(const std::vector<const char*>& args) {
  const busprobe::testing::Printed printed = busprobe::testing::runbusprobe(args);
  EXPECT_EQ(printed.status, 0);
  return printed.output;
}

const std::string emptyports =
    "<first returned FALSE>\n\nNo buttons found on port address 278\n"
    "<first returned FALSE>\n\nNo buttons found on port address 3BC\n";

TEST(Exercise, DemoBusInTheBusFile) {
  const auto folder = std::filesystem::temp_directory_path() / ("exercise-test-" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  const std::string path = (folder / "bus.json").string();
  auto bus = sim::FileBus::open(path, sim::testing::fixedcalendar());
  buslink::startrun(*bus);
  const std::string output = survey({});
  EXPECT_EQ(bus->timingfaults(), 0u);
  bus.reset();

  const std::string scratchpad(64, '\0');
  EXPECT_EQ(output, "<first returned TRUE>\n" + romline("04 3C 1A 00 00 00 00") + "\n<next returned TRUE>\n" +
                        romline(memoryrom) + fillandreadback() + "\n<next returned TRUE>\n" +
                        romline(subkeyrom) + "\nScratchpad data:\n" + scratchpad + "\n<next returned TRUE>\n" +
                        romline("01 A0 B1 C2 D3 E4 F5") + "\n<next returned FALSE>\n" +
                        "\nFound 4 button(s) on port address 378\n" + emptyports +
                        "Number of total buttons found = 4");

  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  const auto document = nlohmann::json::parse(text.str());
  nlohmann::json pages;
  for (const auto& device : document["ports"][0]["devices"])
    if (device["rom"] == memoryrom) pages = device["pages"];
  ASSERT_EQ(pages.size(), 254u) << "pages 254 and 255 stay blank";
  EXPECT_EQ(pages[0], pagehex(0));
  EXPECT_EQ(pages[253], pagehex(253));
  EXPECT_EQ(pagebytes(0).substr(28), std::string("0\0  ", 4));
  EXPECT_EQ(pagebytes(253).substr(28), std::string("253\0", 4));
  std::filesystem::remove_all(folder);
}

TEST(Exercise, ScratchpadDumpSendsItsRawBytes) {
  std::string scratchpad;
  for (int i = 0; i < 64; ++i) scratchpad += static_cast<char>(i * 4 + 1);
  nlohmann::json document = sim::emptybus();
  document["ports"].push_back(
      {{"port", 1},
       {"devices",
        {{{"rom", "82 01 02 03 04 05 06"},
          {"scratchpad", sim::hextext(reinterpret_cast<const std::uint8_t*>(scratchpad.data()), 64)}}}}});
  sim::testing::TestBus bus(document);
  EXPECT_EQ(survey({}), "<first returned TRUE>\n" + romline("82 01 02 03 04 05 06") + "\nScratchpad data:\n" +
                            scratchpad + "\n<next returned FALSE>\n" + "\nFound 1 button(s) on port address 378\n" +
                            emptyports + "Number of total buttons found = 1");
}

// The slow button sorts after the memory button, so the search goes on to it
// right after the fill, and again in the second pass.
TEST(Exercise, ButtonThatCannotGoToOverdriveIsFoundAgainAtNormalSpeed) {
  nlohmann::json document = sim::emptybus();
  const std::string untouched(64, 'E');
  document["ports"].push_back(
      {{"port", 1},
       {"devices",
        {{{"rom", memoryrom}, {"pages", std::vector<std::string>(256, untouched)}},
         {{"rom", "01 A0 B1 C2 D3 E4 F5"}, {"overdrive", false}}}}});
  sim::testing::TestBus bus(document);
  const std::string pass = "<first returned TRUE>\n" + romline(memoryrom) + fillandreadback() +
                           "\n<next returned TRUE>\n" + romline("01 A0 B1 C2 D3 E4 F5") +
                           "\n<next returned FALSE>\n" + "\nFound 2 button(s) on port address 378\n";
  EXPECT_EQ(survey({"2"}), pass + pass + emptyports + "Number of total buttons found = 4");
  EXPECT_EQ(bus.device(1, 1).speed(), sim::Speed::normal);
  EXPECT_EQ(bus.machine.port(1)->adapter.speed(), sim::Speed::normal);

  nlohmann::json saved = document;
  sim::savemachine(bus.machine, saved);
  const auto& pages = saved["ports"][0]["devices"][0]["pages"];
  EXPECT_EQ(pages[253], pagehex(253));
  EXPECT_EQ(pages[254], untouched) << "neither written nor read";
  EXPECT_EQ(pages[255], untouched);
}

// The exercise on its own, right after the button was found, as the survey runs it.
class Alone : public ::testing::Test {
 protected:
  void open(const std::string& rom) {
    nlohmann::json document = sim::emptybus();
    document["ports"].push_back({{"port", 1}, {"devices", {{{"rom", rom}}}}});
    bus = std::make_unique<sim::testing::TestBus>(document);
    recorder = std::make_unique<sim::testing::BusRecorder>(bus->machine.port(1)->bus);
    buslink::portselect(1);
    buslink::keyopen();
    ASSERT_EQ(buslink::searchfirst(), 1);
    recorder->clear();
  }
  std::unique_ptr<sim::testing::TestBus> bus;
  std::unique_ptr<sim::testing::BusRecorder> recorder;
};

TEST_F(Alone, OtherFamiliesGetNoExercise) {
  for (const std::string rom : {"04 3C 1A 00 00 00 00", "84 3C 1A 00 00 00 00", "01 A0 B1 C2 D3 E4 F5"}) {
    open(rom);
    EXPECT_EQ(captured([&](std::FILE* out) { busprobe::exercise(buslink::romimage()[0], out); }), "") << rom;
    EXPECT_EQ(recorder->slotcount(), 0u) << rom;
  }
}

TEST_F(Alone, LostButtonsSkipTheDumpAndFailTheOverdriveSwitch) {
  open(subkeyrom);
  bus->device(1, 0).setattached(false);
  EXPECT_EQ(captured([](std::FILE* out) { busprobe::exercise(0x02, out); }), "");

  open(memoryrom);
  bus->device(1, 0).setattached(false);
  EXPECT_EQ(captured([](std::FILE* out) { busprobe::exercise(0x0C, out); }), "Unable to switch to overdrive mode\n");
  EXPECT_EQ(bus->machine.port(1)->adapter.speed(), sim::Speed::normal) << "the speed is left alone";
}

TEST_F(Alone, PageFillCommandsOnTheBus) {
  open(memoryrom);
  captured([](std::FILE* out) { busprobe::exercise(0x0C, out); });
  const auto transactions = recorder->transactions();
  // Overdrive skip, the lone select, 254 times write and copy, the read.
  ASSERT_EQ(transactions.size(), 1u + 1 + 2 * 254 + 1);
  EXPECT_EQ(transactions[0].romcommand, 0x3C);
  const auto& write = transactions[2 + 2 * 100];
  ASSERT_EQ(write.bytes.size(), 3u + 32);
  EXPECT_EQ(std::vector<std::uint8_t>(write.bytes.begin(), write.bytes.begin() + 3),
            (std::vector<std::uint8_t>{0x0F, 0x80, 0x0C}));
  EXPECT_EQ(transactions[3 + 2 * 100].bytes, (std::vector<std::uint8_t>{0x55, 0x80, 0x0C, 0x1F}));
  EXPECT_EQ(transactions.back().bytes.size(), 3u + 254 * 32);
}

}  // namespace
