// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <sstream>

#include "zebkit/buslink.h"
#include "sim/busdisk.h"
#include "sim/busfile.h"
#include "table/busform.h"
#include "sim/bustext.h"
#include "sim/filebus.h"
#include "sim/testing/testbus.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class BusFile : public ::testing::Test {
 protected:
  void SetUp() override {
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
  EXPECT_EQ(sim::parserom("02 1C B8 01 00 00 00 77")[7], 0x77) << "eight bytes are taken as given";
  EXPECT_EQ(sim::romtext(sim::parserom("0c 01 00 00 00 00 00 32")), "0C 01 00 00 00 00 00 32");
  EXPECT_THROW(sim::parserom("02 1C"), sim::BusFileError);
  EXPECT_THROW(sim::parserom("02 1C B8 01 00 00 00 00 00"), sim::BusFileError);
  EXPECT_THROW(sim::parserom("02 1C B8 01 00 00 0"), sim::BusFileError);
}

TEST_F(BusFile, MissingFileIsCreatedWithTheDemoBus) {
  {
    auto bus = sim::FileBus::open(path, context);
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
  document["comment"] = "bench B";
  document["ports"].push_back(
      {{"port", 2},
       {"label", "left"},
       {"devices",
        {{{"rom", "01 A0 B1 C2 D3 E4 F5"}, {"colour", "blue"}, {"wear", {1, 2}}},
         {{"rom", "02 11 22 33 44 55 66"}, {"subkeys", {{{"label", "door"}, {"id", "0102030405060708"}}, {{"n", 2}}}}}}}});
  std::ofstream(path) << document.dump();
  {
    auto bus = sim::FileBus::open(path, context);
    bus->save();
  }
  nlohmann::json saved = nlohmann::json::parse(slurp(path));
  EXPECT_EQ(saved["comment"], "bench B");
  EXPECT_EQ(saved["ports"][0]["label"], "left");
  const auto& devices = saved["ports"][0]["devices"];
  EXPECT_EQ(devices[0]["colour"], "blue");
  EXPECT_EQ(devices[0]["wear"], nlohmann::json({1, 2}));
  EXPECT_EQ(devices[0]["overdrive"], false);
  EXPECT_EQ(devices[1]["subkeys"][0]["label"], "door") << "also inside a subkey entry";
  EXPECT_EQ(devices[1]["subkeys"][0]["id"], "0102030405060708");
  EXPECT_EQ(devices[1]["subkeys"][1]["n"], 2);
  EXPECT_EQ(devices[1]["subkeys"].size(), 3u);
}

// Writes `byte` into the scratchpad of the KT5102 that the search finds at `position`.
void scratchpadwrite(sim::Machine& machine, int position, std::uint8_t byte) {
  buslink::startrun(machine);
  buslink::portselect(1);
  buslink::keyopen();
  ASSERT_TRUE(buslink::searchfirst());
  for (int i = 0; i < position; ++i) ASSERT_TRUE(buslink::searchnext());
  ASSERT_TRUE(buslink::selectdevice());
  for (const std::uint8_t b : {std::uint8_t{0x96}, std::uint8_t{0xC0}, std::uint8_t{0x3F}, byte}) buslink::xferbyte(b);
  buslink::busreset();  // the command is over: the write is complete
  buslink::keyclose();
}

TEST_F(BusFile, ASaveEncodesOnlyTheDeviceThatChanged) {
  // As given, with lower-case hex and its own spacing: a re-encoded entry would read otherwise.
  const std::string memory = R"({"rom": "0C 01 00 00 00 00 00", "pages": ["ab cd", "00"]})";
  std::ofstream(path) << R"({"format": 1, "ports": [{"port": 1, "devices": [)" << memory
                      << R"(, {"rom": "02 11 22 33 44 55 66"}]}]})";
  const std::string memorytext = nlohmann::json::parse(memory).dump(2);
  auto bus = sim::FileBus::open(path, context);
  scratchpadwrite(*bus, 1, 0x5A);
  const std::string first = slurp(path);
  const auto saved = nlohmann::json::parse(first);
  EXPECT_EQ(saved["ports"][0]["devices"][1]["scratchpad"].get<std::string>().substr(0, 2), "5A");
  EXPECT_EQ(saved["ports"][0]["devices"][0], nlohmann::json::parse(memory));
  EXPECT_EQ(first, saved.dump(2) + "\n") << "the pieces join into the library's own layout";
  EXPECT_NE(first.find("\"ab cd\""), std::string::npos);

  scratchpadwrite(*bus, 1, 0xA5);
  EXPECT_EQ(nlohmann::json::parse(slurp(path))["ports"][0]["devices"][1]["scratchpad"].get<std::string>().substr(0, 2), "A5");
  bus.reset();
  EXPECT_NE(slurp(path).find("\"ab cd\""), std::string::npos);
}

TEST_F(BusFile, AnEditInUseKeepsTheButtonsItLeavesAlone) {
  std::ofstream(path) << R"({"format": 1, "ports": [{"port": 1, "devices": [)"
                      << R"({"rom": "0C 01 00 00 00 00 00"}, {"rom": "02 11 22 33 44 55 66"}]}]})";
  auto bus = sim::FileBus::open(path, context);
  scratchpadwrite(*bus, 1, 0x5A);
  const auto& devices = bus->port(1)->bus.devices();
  sim::Device* memory = devices[0].get();
  sim::Device* subkey = devices[1].get();

  nlohmann::json document = bus->document();
  document["ports"][0]["devices"].push_back({{"rom", "01 A1 A2 A3 A4 A5 A6"}});
  document["ports"].push_back({{"port", 2}, {"adapter", false}});
  bus->replace(document);
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0].get(), memory);
  EXPECT_EQ(devices[1].get(), subkey);
  EXPECT_EQ(devices[2]->rom()[0], 0x01);
  ASSERT_NE(bus->port(2), nullptr);
  EXPECT_FALSE(bus->port(2)->card);
  const auto saved = nlohmann::json::parse(slurp(path));
  EXPECT_EQ(saved, document);
  EXPECT_EQ(saved["ports"][0]["devices"][1]["scratchpad"].get<std::string>().substr(0, 2), "5A");

  document["ports"][0]["devices"].erase(0);
  bus->replace(document);
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].get(), subkey);

  // One that does not load changes nothing, on the bus or in the file.
  nlohmann::json bad = document;
  bad["ports"][0]["devices"][0]["rom"] = "ZZ";
  EXPECT_THROW(bus->replace(bad), sim::BusFileError);
  EXPECT_EQ(devices.size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(slurp(path)), document);
}

TEST_F(BusFile, ACopyThatChangesNoByteIsNotSaved) {
  auto bus = sim::FileBus::open(path, context);  // the demo bus, written once
  EXPECT_EQ(bus->savedfiles(), 1u);
  scratchpadwrite(*bus, 2, 0x5A);
  EXPECT_EQ(bus->savedfiles(), 2u) << "a change is saved at once";
  const std::string saved = slurp(path);
  for (int again = 0; again < 3; ++again) scratchpadwrite(*bus, 2, 0x5A);
  EXPECT_EQ(bus->savedfiles(), 2u) << "the same bytes again change nothing on disk";
  scratchpadwrite(*bus, 2, 0x5B);
  EXPECT_EQ(bus->savedfiles(), 3u);
  EXPECT_EQ(bus->close().lostwrites, 0u);
  EXPECT_NE(slurp(path), saved);
}

TEST_F(BusFile, ACalendarTheLoaderWouldRefuseIsNeverSaved) {
  std::ofstream(path) << sim::demobus(sim::testing::teststart).dump();
  const std::string before = slurp(path);
  // Past 9999 (and before 1970) a saved clock could not be loaded again.
  for (const std::int64_t now : {std::int64_t{253402300800}, std::int64_t{-1}}) {
    auto bus = sim::FileBus::open(path, sim::DeviceContext{[now] { return now; }});
    try {
      bus->save();
      ADD_FAILURE() << "saved at " << now;
    } catch (const sim::BusFileError& error) {
      EXPECT_NE(std::string(error.what()).find("saved_at"), std::string::npos) << error.what();
    }
    bus.reset();
    EXPECT_EQ(slurp(path), before) << now;
    EXPECT_NO_THROW(sim::FileBus::open(path, context)) << "the file still opens";
  }
}

TEST_F(BusFile, ALockFileRemovedOrReplacedStopsTheSaves) {
  for (const bool replaced : {false, true}) {
    std::ofstream(path) << sim::demobus(sim::testing::teststart).dump();
    auto first = sim::FileBus::open(path, context);
    fs::remove(path + ".lock");
    if (replaced) std::ofstream(path + ".lock") << "";
    // A second program gets in and saves its write.
    {
      auto second = sim::FileBus::open(path, context);
      scratchpadwrite(*second, 2, 0x66);
    }
    scratchpadwrite(*first, 2, 0x77);
    const auto losses = first->close();
    EXPECT_EQ(losses.lostwrites, 1u) << replaced;
    EXPECT_EQ(nlohmann::json::parse(slurp(path))["ports"][0]["devices"][1]["scratchpad"].get<std::string>().substr(0, 2),
              "66")
        << "what the second program wrote stays";
  }
}

// A program that opened the lock file just before its holder let go of it and another took
// its place: the lock it then takes locks nothing. The program runs traced, and the lock file
// changes at the end of its first open of it.
TEST_F(BusFile, ALockFileRemovedOrReplacedBetweenItsOpenAndItsLockIsTakenAgain) {
  const std::string lock = sim::lockpath(path);
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "replaced" : "removed");
    fs::remove(lock);
    const int holder = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    const pid_t child = fork();
    if (child == 0) {
      ::close(holder);  // the lock stays the parent's alone
      ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
      raise(SIGSTOP);
      try {
        sim::BusLock taken(path, std::chrono::seconds(5));
        if (!taken.held()) _exit(10);
        try {
          sim::BusLock second(path);
          _exit(11);  // a second lock on the same bus: the first one locks nothing
        } catch (const sim::BusFileError&) {
        }
        _exit(0);
      } catch (const std::exception&) {
        _exit(12);
      }
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    bool inside = false, openinglock = false, changed = false;
    int signal = 0;
    for (;;) {
      ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
      signal = 0;
      if (waitpid(child, &status, 0) != child || WIFEXITED(status) || WIFSIGNALED(status)) break;
      if (!WIFSTOPPED(status)) continue;
      if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
        signal = WSTOPSIG(status);
        continue;
      }
      user_regs_struct regs{};
      ptrace(PTRACE_GETREGS, child, nullptr, &regs);
      inside = !inside;
      if (inside) {
        openinglock = false;
        if (regs.orig_rax != SYS_openat || changed) continue;
        std::string opened;
        for (unsigned long at = regs.rsi; opened.size() < 4096; at += sizeof(long)) {
          const long word = ptrace(PTRACE_PEEKDATA, child, reinterpret_cast<void*>(at), nullptr);
          const std::string piece(reinterpret_cast<const char*>(&word), sizeof word);
          opened += piece.substr(0, piece.find('\0'));
          if (piece.find('\0') != std::string::npos) break;
        }
        openinglock = opened == lock;
      } else if (openinglock && static_cast<long>(regs.rax) >= 0) {
        fs::remove(lock);
        if (replaced) std::ofstream(lock) << "";
        ::close(holder);
        changed = true;
      }
    }
    if (!changed) ::close(holder);
    EXPECT_TRUE(changed) << "the lock file was never opened";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

TEST_F(BusFile, ARefusedBusFileGetsNoLockFileBesideIt) {
  std::ofstream(path) << "{\"format\": 1, \"ports\": [";
  EXPECT_THROW(sim::FileBus::open(path, context), sim::BusFileError);
  EXPECT_FALSE(fs::exists(path + ".lock"));
  // One that was there before stays: another program may hold it.
  std::ofstream(path + ".lock") << "";
  EXPECT_THROW(sim::FileBus::open(path, context), sim::BusFileError);
  EXPECT_TRUE(fs::exists(path + ".lock"));
}

TEST_F(BusFile, ANameAtTheFileNameLimitGetsALockThatLocks) {
  const std::string longpath = (folder / (std::string(250, 'l') + ".json")).string();
  EXPECT_LE(fs::path(sim::lockpath(longpath)).filename().string().size(), 255u);
  auto first = sim::FileBus::open(longpath, context);
  EXPECT_THROW(sim::FileBus::open(longpath, context), sim::BusFileError);
  EXPECT_NE(sim::lockpath(longpath), sim::lockpath((folder / (std::string(250, 'l') + ".jsoo")).string()));
}

TEST_F(BusFile, AReadOnlyOrForeignBusFileIsNotReplaced) {
  std::ofstream(path) << sim::demobus(sim::testing::teststart).dump();
  const std::string before = slurp(path);
  {
    fs::permissions(path, fs::perms::owner_read);
    auto bus = sim::FileBus::open(path, context);
    scratchpadwrite(*bus, 2, 0x42);
    EXPECT_EQ(bus->close().lostwrites, 1u);
  }
  EXPECT_EQ(slurp(path), before);
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read);
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  if (geteuid() == 0) {
    // Root can make the file another user's; a save would hand it over to root.
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    auto bus = sim::FileBus::open(path, context);
    scratchpadwrite(*bus, 2, 0x43);
    EXPECT_EQ(bus->close().lostwrites, 1u);
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 65534u);
  }
}

TEST(BusForm, AnEmptyFormOrOneWithANulIsRefusedNotTakenForAnother) {
  const std::string accepted = "sim or sim:PATH";
  EXPECT_EQ(table::parsebusform(nullptr, accepted).kind, table::BusForm::Kind::sim) << "unset is the default";
  const struct {
    std::string_view form;
    const char* says;
  } refused[] = {
      {"", "ZEB_BUS is empty; use sim or sim:PATH (unset, it is sim)"},
      {std::string_view("sim:/tmp/bus.json\0x", 19), "ZEB_BUS holds a NUL character"},
      {std::string_view("sim\0", 4), "ZEB_BUS holds a NUL character"},
  };
  for (const auto& c : refused) {
    const table::BusForm form = table::parsebusform(c.form, accepted);
    EXPECT_EQ(form.kind, table::BusForm::Kind::invalid) << c.says;
    EXPECT_TRUE(form.error.starts_with(c.says)) << form.error;
  }
  EXPECT_EQ(table::parsebusform("", accepted).kind, table::BusForm::Kind::invalid) << "ZEB_BUS set to nothing";
}

TEST(BusText, JoinsIntoTheLibrarysLayout) {
  nlohmann::json unusual = sim::demobus(sim::testing::teststart);
  unusual["aaa"] = {{"nested", {{"deep", nlohmann::json::array()}}}, {"empty", nlohmann::json::object()}};
  unusual["zzz"] = "tab\tquote\" \u00e9 \u202e";
  unusual["ports"][0]["x"] = {1, 2.5, nullptr, true};
  unusual["ports"][0]["devices"][1]["subkeys"] = {{{"id", "01"}, {"more", {{"a", {1, {2}}}}}}};
  unusual["ports"][1]["devices"] = nlohmann::json::array();
  const nlohmann::json documents[] = {
      sim::demobus(sim::testing::teststart), sim::emptybus(), unusual, nlohmann::json::object(), nlohmann::json::array(),
      nlohmann::json{{"ports", 5}}, nlohmann::json{{"ports", {1, {{"devices", "none"}}, {{"devices", {7}}}}}},
  };
  for (const auto& document : documents) {
    sim::BusText text(document);
    std::string joined;
    for (const auto piece : text.pieces()) joined += piece;
    EXPECT_EQ(joined, document.dump(2) + "\n") << document.dump();
    EXPECT_TRUE(sim::fitsdump(document, document.dump(2).size())) << document.dump();
    EXPECT_FALSE(sim::fitsdump(document, document.dump(2).size() - 1)) << document.dump();
  }
  // A device entry replaced reads as the document changed alike.
  nlohmann::json changed = unusual;
  changed["ports"][0]["devices"][1] = {{"rom", "02 11 22 33 44 55 66"}, {"scratchpad", "FF"}, {"list", {{{"a", 1}}}}};
  sim::BusText text(unusual);
  ASSERT_EQ(text.devicecount(), 4u);
  text.setdevice(1, changed["ports"][0]["devices"][1]);
  std::string joined;
  for (const auto piece : text.pieces()) joined += piece;
  EXPECT_EQ(joined, changed.dump(2) + "\n");
}

TEST(ErrorText, OutsideTextIsShownOnOneBoundedLine) {
  const std::pair<std::string, std::string> cases[] = {
      {"04 3C", "04 3C"},
      {"a\nb\tc\rd", "a\\nb\\tc\\rd"},
      {"\x1b[2J\x07", "\\x1B[2J\\x07"},
      {"back\\slash", "back\\\\slash"},
      {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},  // letters of other scripts stay as they are
      {"\xc2\x9b" "31m", "\\u{009B}31m"},                           // a C1 control: the terminal's CSI
      {"\xe2\x80\xae" "evil", "\\u{202E}evil"},                     // reverses what follows
      {"\xff\xc3(\xe2\x82", "\\xFF\\xC3(\\xE2\\x82"},                   // not UTF-8
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},                              // a surrogate
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {std::string(45, 'A'), std::string(40, 'A') + "..."},
      {std::string(40, 'A'), std::string(40, 'A')},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(sim::printable(text), shown) << text;
}

TEST_F(BusFile, OnlyTheTemporariesOfSavesGoWhenTheFileIsOpened) {
  std::ofstream(path) << sim::emptybus().dump();
  // Left by saves that were killed (private files of that exact form), and the user's own
  // files that only look alike.
  const std::pair<const char*, fs::perms> files[] = {
      {".bus.json.AbC123.save", fs::perms::owner_read | fs::perms::owner_write},
      {".bus.json.zz9ZZ9.save", fs::perms::owner_read | fs::perms::owner_write},
      {".bus.json.backup", fs::perms::owner_read | fs::perms::owner_write},
      {".bus.json.AbC123", fs::perms::owner_read | fs::perms::owner_write},
      {".bus.json.Shared.save", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read},
      {".bus.json.toolong1.save", fs::perms::owner_read | fs::perms::owner_write},
      {".bus.jso.AbC123.save", fs::perms::owner_read | fs::perms::owner_write},
      {"bus.json.AbC123.save", fs::perms::owner_read | fs::perms::owner_write},
  };
  for (const auto& [name, mode] : files) {
    std::ofstream(folder / name) << "x";
    fs::permissions(folder / name, mode);
  }
  fs::create_directory(folder / ".bus.json.Folder.save");
  auto bus = sim::FileBus::open(path, context);
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"bus.json", "bus.json.lock", ".bus.json.backup", ".bus.json.AbC123",
                                          ".bus.json.Shared.save", ".bus.json.toolong1.save", ".bus.jso.AbC123.save",
                                          "bus.json.AbC123.save", ".bus.json.Folder.save"}));
}

TEST_F(BusFile, ALongNameIsSavedAndItsTemporariesFit) {
  for (const std::size_t length : {240, 247, 248, 250}) {
    const std::string name = std::string(length - 5, 'b') + ".json";
    const std::string longpath = (folder / name).string();
    const std::string pattern = fs::path(sim::temporarypattern(longpath)).filename().string();
    EXPECT_LE(pattern.size(), 255u) << length;
    {
      auto bus = sim::FileBus::open(longpath, context);  // writes the demo bus
      scratchpadwrite(*bus, 2, 0x11);
      EXPECT_EQ(bus->close().unsavedwrites, 0u) << length;
    }
    EXPECT_EQ(nlohmann::json::parse(slurp(longpath))["ports"][0]["devices"][1]["scratchpad"].get<std::string>().substr(0, 2), "11");
    // Told apart from a name that begins alike.
    EXPECT_NE(sim::temporarypattern(longpath), sim::temporarypattern((folder / (std::string(length - 5, 'b') + ".jsoo")).string()));
  }
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++files;
  EXPECT_EQ(files, 8u) << "four bus files and their locks, no temporaries";
}

TEST_F(BusFile, APlantedLinkIsNeverFollowed) {
  // In place of the lock: the lock would create or take the file the link names.
  std::ofstream(path) << sim::emptybus().dump();
  fs::create_symlink(folder / "victim", path + ".lock");
  try {
    sim::FileBus::open(path, context);
    ADD_FAILURE() << "opened";
  } catch (const sim::BusFileError& error) {
    EXPECT_EQ(std::string(error.what()), "lock file " + path + ".lock is a symbolic link, not a regular file");
  }
  EXPECT_FALSE(fs::exists(folder / "victim"));
}

TEST_F(BusFile, AFailedSaveIsCountedAndALaterOneTakesItAlong) {
  std::ofstream(path) << sim::demobus(sim::testing::teststart).dump();
  auto bus = sim::FileBus::open(path, context);
  // The folder gone (renamed away), every save fails.
  const fs::path away = folder.string() + "-away";
  fs::rename(folder, away);
  scratchpadwrite(*bus, 2, 0x22);
  scratchpadwrite(*bus, 2, 0x33);
  fs::rename(away, folder);
  scratchpadwrite(*bus, 2, 0x44);
  const auto losses = bus->close();
  EXPECT_EQ(losses.unsavedwrites, 2u);
  EXPECT_EQ(losses.lostwrites, 0u);
  EXPECT_EQ(nlohmann::json::parse(slurp(path))["ports"][0]["devices"][1]["scratchpad"].get<std::string>().substr(0, 2), "44");

  bus.reset();
  auto again = sim::FileBus::open(path, context);
  fs::rename(folder, away);
  scratchpadwrite(*again, 2, 0x55);
  const auto lost = again->close();
  fs::rename(away, folder);
  EXPECT_EQ(lost.unsavedwrites, 1u);
  EXPECT_EQ(lost.lostwrites, 1u) << "the save at the end failed too";
}

// Taken by another program, or by another bus of this one: the message says which.
TEST_F(BusFile, ASecondOpenFindsTheLockTakenAndWhoseItIs) {
  auto first = sim::FileBus::open(path, context);
  try {
    sim::FileBus::open(path, context);
    FAIL() << "the second open succeeded";
  } catch (const sim::BusFileError& error) {
    EXPECT_EQ(std::string(error.what()),
              "bus file " + path + " is in use by this process: another bus in it holds the file open");
  }
  first.reset();
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t other = fork();
  if (other == 0) {
    auto held = sim::FileBus::open(path, context);
    (void)!write(ready[1], "x", 1);
    pause();
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  try {
    sim::FileBus::open(path, context);
    ADD_FAILURE() << "opened while another program held it";
  } catch (const sim::BusFileError& error) {
    EXPECT_EQ(std::string(error.what()), "bus file " + path + " is in use by another program");
  }
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_NO_THROW(sim::FileBus::open(path, context));
}

TEST_F(BusFile, AWaitForTheLockIsBoundedAndServedInTurn) {
  using namespace std::chrono_literals;
  std::ofstream(path) << sim::emptybus().dump();
  std::optional<sim::BusLock> holder(std::in_place, path);
  // Bounded: the holder never lets go.
  const auto before = std::chrono::steady_clock::now();
  try {
    sim::BusLock late(path, 150ms);
    ADD_FAILURE() << "locked while another held it";
  } catch (const sim::BusFileError& error) {
    EXPECT_EQ(std::string(error.what()),
              "bus file " + path + " is in use by this process: another bus in it holds the file open, still after waiting 0.15 seconds");
  }
  EXPECT_GE(std::chrono::steady_clock::now() - before, 150ms);
  EXPECT_FALSE(fs::exists(sim::waitpath(path))) << "the last to leave the queue takes it along";

  // In turn: three arrive one after the other while the lock is held.
  const auto queued = [&] {
    std::size_t entries = 0;
    if (fs::exists(sim::waitpath(path)))
      for (const auto& entry : fs::directory_iterator(sim::waitpath(path))) entries += entry.path().filename().string()[0] != '.';
    return entries;
  };
  std::mutex guard;
  std::vector<int> served;
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&, i] {
      sim::BusLock mine(path, 10s);
      const std::lock_guard<std::mutex> hold(guard);
      served.push_back(i);
    });
    for (int wait = 0; wait < 500 && queued() < static_cast<std::size_t>(i + 1); ++wait) std::this_thread::sleep_for(2ms);
  }
  ASSERT_EQ(queued(), 3u);
  holder.reset();
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(served, (std::vector<int>{0, 1, 2}));
  EXPECT_FALSE(fs::exists(sim::waitpath(path)));
}

TEST_F(BusFile, AWaiterThatEndedHoldsNobodyUp) {
  using namespace std::chrono_literals;
  std::ofstream(path) << sim::emptybus().dump();
  // Left by a program killed while it waited: an entry that nobody holds.
  fs::create_directory(sim::waitpath(path));
  std::ofstream(sim::waitpath(path) + "/00000000000000000001-1") << "";
  EXPECT_NO_THROW(sim::BusLock(path, 1s).held());
  EXPECT_NO_THROW(sim::BusLock{path}) << "not even one that does not wait";
  // One that waits, though: a program that does not wait leaves the free lock to it.
  fs::create_directory(sim::waitpath(path));
  const std::string entry = sim::waitpath(path) + "/00000000000000000002-2";
  const int held = ::open(entry.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  try {
    sim::BusLock eager(path);
    ADD_FAILURE() << "took the lock from the queue";
  } catch (const sim::BusFileError& error) {
    EXPECT_EQ(std::string(error.what()), "bus file " + path + " is in use by another program (others wait for it)");
  }
  ::close(held);
  EXPECT_NO_THROW(sim::BusLock{path});
}

TEST_F(BusFile, AFileThatDoesNotParseIsNeverOverwritten) {
  std::ofstream(path) << "{\"format\": 1, \"ports\": [";
  EXPECT_THROW(sim::FileBus::open(path, context), sim::BusFileError);
  EXPECT_EQ(slurp(path), "{\"format\": 1, \"ports\": [");
}

TEST_F(BusFile, ANumberBeyondADoubleIsAnErrorNotACrash) {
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

TEST_F(BusFile, OnlyWhatParsesWithinTheLimitsIsRead) {
  EXPECT_EQ(sim::readbusfile(path), std::nullopt) << "no file";
  std::ofstream(path) << std::string(sim::busfilemaxdepth, '[') << std::string(sim::busfilemaxdepth, ']');
  EXPECT_NO_THROW(sim::readbusfile(path)) << "at the depth limit";
  std::ofstream(path) << std::string(sim::busfilemaxdepth + 1, '[') << std::string(sim::busfilemaxdepth + 1, ']');
  EXPECT_THROW(sim::readbusfile(path), sim::BusFileError) << "one level beyond";
  fs::remove(path);
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  EXPECT_THROW(sim::readbusfile(path), sim::BusFileError) << "a FIFO, and no hang";
}

TEST_F(BusFile, AtomicWriteLeavesNoTemporaryBehind) {
  const std::string_view one[] = {"one\n"}, two[] = {"t", "", "wo\n"};
  sim::replacefile(path, one);
  sim::replacefile(path, two);
  EXPECT_EQ(slurp(path), "two\n");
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
