// SPDX-License-Identifier: MIT
// What a save asks of the disk, seen through the system calls themselves: this test program
// puts its own fsync and rename in front of the C library's, records them, and can make a
// rename fail.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zebkit/buslink.h"
#include "sim/busfile.h"
#include "sim/filebus.h"
#include "sim/testing/testbus.h"

namespace {

struct Event {
  std::string call;  // "fsync" or "rename"
  std::string path;  // what was synced, or the name renamed from
  std::string to;
};

std::vector<Event> events;
bool recording = false;
bool failrenames = false;

std::string pathof(int fd) {
  char link[4096];
  const ssize_t length = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link - 1);
  return length > 0 ? std::string(link, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace

extern "C" int fsync(int fd) {
  static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
  if (recording) events.push_back({"fsync", pathof(fd), ""});
  return real(fd);
}

extern "C" int rename(const char* from, const char* to) {
  static const auto real = reinterpret_cast<int (*)(const char*, const char*)>(dlsym(RTLD_NEXT, "rename"));
  if (recording) events.push_back({"rename", from, to});
  if (failrenames) {
    errno = EIO;
    return -1;
  }
  return real(from, to);
}

namespace {

namespace fs = std::filesystem;

std::string slurp(const std::string& path) {
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

// Writes `byte` into the scratchpad of the demo bus's KT5102: a device write, saved at once.
void subkeywrite(sim::Machine& machine, std::uint8_t byte) {
  buslink::startrun(machine);
  buslink::portselect(1);
  buslink::keyopen();
  ASSERT_TRUE(buslink::searchfirst());
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(buslink::searchnext());
  ASSERT_TRUE(buslink::selectdevice());
  for (const std::uint8_t b : {std::uint8_t{0x96}, std::uint8_t{0xC0}, std::uint8_t{0x3F}, byte}) buslink::xferbyte(b);
  buslink::busreset();
  buslink::keyclose();
}

class SaveDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::canonical(fs::temp_directory_path()) / ("savedisk-" + std::to_string(getpid()) + "-" +
                                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
    path = (folder / "bus.json").string();
    std::ofstream(path) << sim::demobus(sim::testing::teststart).dump(2);
    events.clear();
    recording = true;
  }
  void TearDown() override {
    recording = false;
    failrenames = false;
    fs::remove_all(folder);
  }
  fs::path folder;
  std::string path;
};

TEST_F(SaveDisk, EachSaveIsOnDiskBeforeItReplacesTheFileAndTheFolderAtTheEnd) {
  {
    auto bus = sim::FileBus::open(path, sim::testing::fixedcalendar());
    subkeywrite(*bus, 0x11);
    subkeywrite(*bus, 0x22);
    bus->close();
  }
  recording = false;
  int renames = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].call != "rename") continue;
    ++renames;
    EXPECT_EQ(events[i].to, path);
    // The temporary's data synced before its rename, not some other file.
    bool synced = false;
    for (std::size_t j = 0; j < i; ++j) synced = synced || (events[j].call == "fsync" && events[j].path == events[i].path);
    EXPECT_TRUE(synced) << events[i].path << " renamed over the bus file before it reached the disk";
  }
  EXPECT_EQ(renames, 2);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().call, "fsync") << "the renames made durable at the end";
  EXPECT_EQ(events.back().path, folder.string());
}

TEST_F(SaveDisk, AFailedRenameIsNoSaveAndTheEndTriesAgain) {
  const std::string before = slurp(path);
  auto bus = sim::FileBus::open(path, sim::testing::fixedcalendar());
  failrenames = true;
  subkeywrite(*bus, 0x33);
  EXPECT_EQ(slurp(path), before);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++files;
  EXPECT_EQ(files, 2u) << "the bus file and its lock: no temporary is left";
  failrenames = false;
  const auto losses = bus->close();
  EXPECT_EQ(losses.unsavedwrites, 1u) << "the failed rename was not counted as a save";
  EXPECT_EQ(losses.lostwrites, 0u) << "the end of the run saved it";
  EXPECT_EQ(nlohmann::json::parse(slurp(path))["ports"][0]["devices"][1]["scratchpad"].get<std::string>().substr(0, 2),
            "33");
}

}  // namespace
