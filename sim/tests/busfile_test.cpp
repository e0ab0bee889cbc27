// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "buslink/buslink.h"
#include "sim/busfile.h"
#include "sim/testing/testbus.h"

namespace {

namespace fs = std::filesystem;

// Tests the bus file layer on real files: each BusFile test gets an empty scratch folder, and
// those that need a given document write it to `path`, open it with sim::FileBus::open and often
// read the raw text back with slurp. What gets compared is then the disk, not the object's own
// view. Inner scopes and reset() end a bus's life before the file is read or opened again.
std::string slurp(const fs::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class BusFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep parallel runs apart; an earlier process with the same id may
    // have died before TearDown, hence the remove_all.
    folder = fs::temp_directory_path() / ("busfile-test-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
    path = (folder / "bus.json").string();
  }
  void TearDown() override { fs::remove_all(folder); }
  sim::DeviceContext context = sim::testing::fixedcalendar();
  fs::path folder;
  std::string path;
};

TEST(Rom, CheckByteIsTheBusCrc) {
  // The classic example ROM of this CRC: family 02h, serial 1C B8 01 00 00 00, check byte A2h.
  EXPECT_EQ(sim::parserom("02 1C B8 01 00 00 00")[7], 0xA2);
  EXPECT_EQ(sim::parserom("021cb801000000")[7], 0xA2);
  // 77h is kept although the CRC gives A2h, so a document can describe a ROM whose check byte is
  // wrong.
  EXPECT_EQ(sim::parserom("02 1C B8 01 00 00 00 77")[7], 0x77) << "eight bytes are taken as given";
  EXPECT_EQ(sim::romtext(sim::parserom("0c 01 00 00 00 00 00 32")), "0C 01 00 00 00 00 00 32");
  // Refused in turn: two bytes, nine bytes, and thirteen digits, which leave half a byte over.
  EXPECT_THROW(sim::parserom("02 1C"), sim::BusFileError);
  EXPECT_THROW(sim::parserom("02 1C B8 01 00 00 00 00 00"), sim::BusFileError);
  EXPECT_THROW(sim::parserom("02 1C B8 01 00 00 0"), sim::BusFileError);
}

TEST_F(BusFile, MissingFileIsCreatedWithTheDemoBus) {
  {
    auto bus = sim::FileBus::open(path, context);
    // Fatal, because the next lines go through the pointer.
    ASSERT_NE(bus->port(1), nullptr);
    EXPECT_TRUE(bus->port(1)->card);
    EXPECT_EQ(bus->port(1)->bus.devices().size(), 4u);
    EXPECT_FALSE(bus->port(2)->card);
    EXPECT_FALSE(bus->port(3)->card);
  }
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  const auto document = nlohmann::json::parse(slurp(path));
  EXPECT_EQ(document, sim::demobus(sim::testing::teststart));
}

TEST_F(BusFile, SavingKeepsFieldsItDoesNotKnow) {
  nlohmann::json document = sim::emptybus();
  // Foreign fields go in at the top, in a port and in a device, so a save that rebuilt one of
  // these levels from known fields alone would fail.
  document["comment"] = "bench B";
  document["ports"].push_back({{"port", 2},
                               {"label", "left"},
                               {"devices", {{{"rom", "01 A0 B1 C2 D3 E4 F5"}, {"colour", "blue"}, {"wear", {1, 2}}}}}});
  // The temporary stream closes at the end of this statement, so the text is on disk before open
  // reads it.
  std::ofstream(path) << document.dump();
  {
    auto bus = sim::FileBus::open(path, context);
    bus->save();
  }
  nlohmann::json saved = nlohmann::json::parse(slurp(path));
  // The one addition expected of a save: the device left this field out.
  document["ports"][0]["devices"][0]["overdrive"] = false;
  EXPECT_EQ(saved, document);
}

TEST_F(BusFile, ASecondProgramFindsTheLockTaken) {
  auto first = sim::FileBus::open(path, context);
  try {
    sim::FileBus::open(path, context);
    FAIL() << "the second open succeeded";
  } catch (const sim::BusFileError& error) {
    EXPECT_EQ(std::string(error.what()), "bus file " + path + " is in use by another program");
  }
  first.reset();
  EXPECT_NO_THROW(sim::FileBus::open(path, context));
}

TEST_F(BusFile, AFileThatDoesNotParseIsNeverOverwritten) {
  std::ofstream(path) << "{\"format\": 1, \"ports\": [";
  EXPECT_THROW(sim::FileBus::open(path, context), sim::BusFileError);
  EXPECT_EQ(slurp(path), "{\"format\": 1, \"ports\": [");
}

TEST_F(BusFile, ANumberBeyondADoubleIsAnErrorNotACrash) {
  // 1e400 is past the largest double, about 1.8e308. The JSON library reports that as out_of_range
  // and not as parse_error, so catching parse_error alone would let it through.
  const std::string text = "{\"format\": 1, \"loop_ns\": 1e400}";
  std::ofstream(path) << text;
  try {
    sim::FileBus::open(path, context);
    ADD_FAILURE() << "opened";
  } catch (const sim::BusFileError& error) {
    EXPECT_NE(std::string(error.what()).find("is not valid JSON"), std::string::npos) << error.what();
  }
  EXPECT_EQ(slurp(path), text);
}

TEST_F(BusFile, AtomicWriteLeavesNoTemporaryBehind) {
  sim::writeatomically(path, "one\n");
  sim::writeatomically(path, "two\n");
  EXPECT_EQ(slurp(path), "two\n");
  // The folder started empty, so the single entry has to be bus.json.
  int files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++files;
  EXPECT_EQ(files, 1);
}

TEST_F(BusFile, LoopCostComesFromTheFile) {
  nlohmann::json document = sim::emptybus();
  document["loop_ns"] = 250;
  std::ofstream(path) << document.dump();
  auto bus = sim::FileBus::open(path, context);
  EXPECT_EQ(bus->loopns(), 250);
}

}  // namespace
