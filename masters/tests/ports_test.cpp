// SPDX-License-Identifier: MIT
// One suite, every master: the same behaviour of a Port asked of the KT8030 on the simulated
// bus and on the host-timed one, of the serial master through its pseudo-terminal model, and
// of the zebd client in front of a real server. Each master serves the bus of a bus file the
// test writes, so every case sets its bus up the same way whatever answers its slots.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "zebkit/buslink/link.h"
#include "zebkit/buslink/search.h"
#include "zebkit/buslink/selected.h"
#include "serialtesting/ptymodel.h"
#include "sim/busfile.h"
#include "sim/filebus.h"
#include "sim/simhost.h"
#include "sim/testing/testbus.h"
#include "table/openbus.h"
#include "vocabulary/rom.h"

namespace {

enum class Kind { sim, simhost, serial, zebd };

std::string nameof(Kind kind) {
  switch (kind) {
    case Kind::sim: return "kt8030_sim";
    case Kind::simhost: return "kt8030_simhost";
    case Kind::serial: return "serial";
    case Kind::zebd: return "zebd";
  }
  return "?";
}

const buslink::RomData memoryrom = *vocabulary::parserom("0C 01 00 00 00 00 00");

// A bus with the demo's memory button alone on port 1, its page 0 counting up.
nlohmann::json onememorybutton() {
  nlohmann::json document = sim::emptybus();
  std::vector<std::uint8_t> page(32);
  for (std::size_t i = 0; i < page.size(); ++i) page[i] = static_cast<std::uint8_t>(i * 7 + 1);
  document["ports"] = {{{"port", 1}, {"devices", {{{"rom", "0C 01 00 00 00 00 00"},
                                                   {"pages", {sim::hextext(page.data(), page.size())}}}}}},
                       {{"port", 2}, {"adapter", false}}};
  return document;
}

// The master of one kind in front of the bus of `document`, on a link of ports 1 to 3.
class Master {
 public:
  Master(Kind kind, const nlohmann::json& document) : kind_(kind) {
    // A parameterised test's name holds a slash.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    folder_ = (std::filesystem::temp_directory_path() / ("zebkit-ports-" + name + "-" + std::to_string(::getpid()))).string();
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    const std::string path = folder_ + "/bus.json";
    std::ofstream(path) << document.dump(2);
    switch (kind) {
      case Kind::sim: {
        auto file = sim::FileBus::open(path, sim::testing::fixedcalendar());
        file_ = file.get();
        platform_ = std::move(file);
        link_ = std::make_unique<buslink::Link>(*platform_);
        return;
      }
      case Kind::simhost: {
        auto file = sim::FileBus::open(path, sim::testing::fixedcalendar());
        file_ = file.get();
        // Under real-time scheduling where the process may have it, as ZEB_BUS=simhost runs:
        // without it a loaded machine can stop the process inside a slot.
        platform_ = std::make_unique<sim::SimHost>(std::move(file), sim::SimHost::Setup{});
        link_ = std::make_unique<buslink::Link>(*platform_);
        return;
      }
      case Kind::serial: {
        owned_ = sim::FileBus::open(path, sim::testing::fixedcalendar());
        model_.emplace(owned_->port(1)->bus);
        model_->start();
        opentable("serial:" + model_->path());
        return;
      }
      case Kind::zebd: {
        const std::string socket = folder_ + "/zebd.sock";
        server_ = fork();
        if (server_ == 0) {
          const int log = ::open((folder_ + "/zebd.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
          dup2(log, STDOUT_FILENO);
          dup2(log, STDERR_FILENO);
          const std::string form = "sim:" + path;
          execl(ZEBD_BINARY, ZEBD_BINARY, "--foreground", "--socket", socket.c_str(), "--bus", form.c_str(), nullptr);
          _exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!opentable("zebd:" + socket) && std::chrono::steady_clock::now() < deadline)
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return;
      }
    }
  }
  ~Master() {
    link_.reset();
    opened_ = {};
    platform_.reset();
    stopserver();
    model_.reset();
    std::filesystem::remove_all(folder_);
  }

  buslink::Link& link() { return *link_; }
  buslink::Port& port() { return *link_->port(1); }

  // The master stops working under its user, as each can: the KT8030 stops answering, the
  // serial line goes dead, the server goes away.
  void fail() {
    switch (kind_) {
      case Kind::sim:
      case Kind::simhost: {
        sim::Adapter& adapter = file_->port(1)->adapter;
        adapter.setstopafter(adapter.cycles());
        return;
      }
      case Kind::serial:
        model_.reset();
        return;
      case Kind::zebd:
        stopserver();
        return;
    }
  }

 private:
  bool opentable(const std::string& form) {
    table::Request request;
    request.form = form;
    request.realtime = false;
    auto opened = table::open(request);
    if (!opened) return false;
    opened_ = opened.take();
    link_ = std::move(opened_.link);
    return true;
  }
  void stopserver() {
    if (server_ <= 0) return;
    kill(server_, SIGKILL);
    waitpid(server_, nullptr, 0);
    server_ = -1;
  }

  Kind kind_;
  std::string folder_;
  sim::FileBus* file_ = nullptr;  // inside platform_
  std::unique_ptr<buslink::Platform> platform_;
  std::unique_ptr<sim::FileBus> owned_;  // the serial model's bus
  std::optional<serialtesting::PtyModel> model_;
  table::OpenedBus opened_;
  std::unique_ptr<buslink::Link> link_;
  pid_t server_ = -1;
};

class Ports : public ::testing::TestWithParam<Kind> {};

std::vector<buslink::RomData> searchall(buslink::Port& port, buslink::Status& ended) {
  std::vector<buslink::RomData> found;
  buslink::Search search(port);
  while (search.next()) found.push_back(search.rom());
  ended = search.status();
  return found;
}

TEST_P(Ports, AResetIsAnsweredOnlyWhereButtonsAre) {
  Master withbuttons(GetParam(), sim::demobus(sim::testing::teststart));
  ASSERT_EQ(withbuttons.port().open(), buslink::Status::ok);
  EXPECT_EQ(withbuttons.port().reset(), buslink::Status::ok);
  EXPECT_EQ(withbuttons.port().close(), buslink::Status::ok);

  nlohmann::json empty = sim::emptybus();
  empty["ports"] = {{{"port", 1}, {"devices", nlohmann::json::array()}}};
  Master none(GetParam(), empty);
  ASSERT_EQ(none.port().open(), buslink::Status::ok);
  EXPECT_EQ(none.port().reset(), buslink::Status::nopresence);
  buslink::Status ended;
  EXPECT_TRUE(searchall(none.port(), ended).empty());
  EXPECT_EQ(ended, buslink::Status::nopresence);
}

TEST_P(Ports, SlotsAndBytesCarryWhatTheButtonsDrive) {
  Master master(GetParam(), onememorybutton());
  buslink::Port& port = master.port();
  ASSERT_EQ(port.open(), buslink::Status::ok);
  // Read ROM (33h) with one button on the bus: it sends its ROM, byte by byte or at once.
  ASSERT_EQ(port.reset(), buslink::Status::ok);
  buslink::Status status = buslink::Status::ok;
  EXPECT_EQ(port.byteslot(0x33, &status), 0x33);
  std::array<std::uint8_t, 8> rom{};
  for (std::uint8_t& byte : rom) byte = port.byteslot(0xFF, &status);
  EXPECT_EQ(status, buslink::Status::ok);
  EXPECT_EQ(rom, memoryrom);
  ASSERT_EQ(port.reset(), buslink::Status::ok);
  const std::array<std::uint8_t, 9> sent = {0x33, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::array<std::uint8_t, 9> carried{};
  EXPECT_EQ(port.byteslots(sent, carried), buslink::Status::ok);
  EXPECT_TRUE(std::equal(memoryrom.begin(), memoryrom.end(), carried.begin() + 1));
  // Done sending, the button lets the line idle high; a write-0 slot reads 0.
  const buslink::Slot idle = port.bitslot(1);
  EXPECT_EQ(idle.bit, 1);
  EXPECT_EQ(idle.status, buslink::Status::ok);
  EXPECT_EQ(port.bitslot(0).bit, 0);
}

TEST_P(Ports, TheSearchFindsEveryButtonInBusOrder) {
  Master master(GetParam(), sim::demobus(sim::testing::teststart));
  ASSERT_EQ(master.port().open(), buslink::Status::ok);
  buslink::Status ended;
  const std::vector<buslink::RomData> found = searchall(master.port(), ended);
  EXPECT_EQ(ended, buslink::Status::ok);
  std::vector<buslink::RomData> demo;
  for (const char* text : {"04 3C 1A 00 00 00 00", "02 11 22 33 44 55 66", "0C 01 00 00 00 00 00", "01 A0 B1 C2 D3 E4 F5"})
    demo.push_back(*vocabulary::parserom(text));
  std::sort(demo.begin(), demo.end(), vocabulary::busorderless);
  EXPECT_EQ(found, demo);
}

// Reads page 0 of the memory button through `selected`: read memory (F0h) from 0000h.
std::vector<std::uint8_t> readpage(buslink::Selected& selected) {
  std::vector<std::uint8_t> sent(3 + 32, 0xFF), carried(sent.size());
  sent[0] = 0xF0;
  sent[1] = 0x00;
  sent[2] = 0x00;
  selected.bytes(sent, carried);
  return {carried.begin() + 3, carried.end()};
}

TEST_P(Ports, ASelectedButtonGivesItsMemoryByReplayAndByMatch) {
  Master master(GetParam(), onememorybutton());
  buslink::Port& port = master.port();
  ASSERT_EQ(port.open(), buslink::Status::ok);
  std::vector<std::uint8_t> expected(32);
  for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<std::uint8_t>(i * 7 + 1);
  buslink::Status why = buslink::Status::ok;
  auto replayed = buslink::Selected::replay(port, memoryrom, &why);
  ASSERT_TRUE(replayed) << buslink::statusname(why);
  EXPECT_EQ(readpage(*replayed), expected);
  EXPECT_EQ(replayed->status(), buslink::Status::ok);
  auto matched = buslink::Selected::match(port, memoryrom, &why);
  ASSERT_TRUE(matched) << buslink::statusname(why);
  EXPECT_EQ(readpage(*matched), expected);
  // A ROM no button has is not selected by the replay, which every bit must answer.
  buslink::RomData absent = memoryrom;
  absent[1] ^= 0x80;
  EXPECT_FALSE(buslink::Selected::replay(port, absent, &why));
  EXPECT_EQ(why, buslink::Status::notselected);
}

TEST_P(Ports, OverdriveWhereTheMasterHasItAndAPlainRefusalWhereNot) {
  Master master(GetParam(), onememorybutton());
  buslink::Port& port = master.port();
  ASSERT_EQ(port.open(), buslink::Status::ok);
  if (!port.canswitchspeed()) {
    EXPECT_EQ(port.setspeed(buslink::Speed::overdrive), buslink::Status::unsupported);
    EXPECT_EQ(port.speed(), buslink::Speed::normal);
    return;
  }
  ASSERT_EQ(buslink::gooverdrive(port), buslink::Status::ok);
  EXPECT_EQ(port.speed(), buslink::Speed::overdrive);
  buslink::Status why = buslink::Status::ok;
  auto selected = buslink::Selected::match(port, memoryrom, &why);
  ASSERT_TRUE(selected) << buslink::statusname(why);
  EXPECT_EQ(readpage(*selected)[1], 8);
  EXPECT_EQ(port.setspeed(buslink::Speed::normal), buslink::Status::ok);
  EXPECT_EQ(port.reset(), buslink::Status::ok);
}

TEST_P(Ports, ALineHeldLowReadsZeroAndIsNoButton) {
  nlohmann::json document = onememorybutton();
  document["ports"][0]["faults"] = {{"held_low", true}};
  Master master(GetParam(), document);
  buslink::Port& port = master.port();
  (void)port.open();
  (void)port.reset();
  EXPECT_EQ(port.bitslot(1).bit, 0);
  EXPECT_EQ(port.bitslot(1).bit, 0);
  buslink::Status ended;
  EXPECT_TRUE(searchall(port, ended).empty());
  EXPECT_NE(ended, buslink::Status::ok);
}

TEST_P(Ports, APortWithoutAnAdapterSaysSoAndFindsNothing) {
  Master master(GetParam(), onememorybutton());
  buslink::Port* port = master.link().port(2);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->open(), buslink::Status::noanswer);
  buslink::Status ended;
  EXPECT_TRUE(searchall(*port, ended).empty());
}

TEST_P(Ports, AMasterThatFailsIsToldAsAFailureNotAsAnswers) {
  Master master(GetParam(), onememorybutton());
  buslink::Port& port = master.port();
  ASSERT_EQ(port.open(), buslink::Status::ok);
  ASSERT_EQ(port.reset(), buslink::Status::ok);
  master.fail();
  const buslink::Status reset = port.reset();
  EXPECT_NE(reset, buslink::Status::ok);
  EXPECT_NE(reset, buslink::Status::nopresence) << "a dead master is not an empty bus";
  std::array<std::uint8_t, 4> carried{};
  const std::array<std::uint8_t, 4> sent = {0x33, 0xFF, 0xFF, 0xFF};
  EXPECT_NE(port.byteslots(sent, carried), buslink::Status::ok);
  buslink::Status why = buslink::Status::ok;
  EXPECT_FALSE(buslink::Selected::replay(port, memoryrom, &why));
}

// The host-timed bus judges the delays really made; under AddressSanitizer's slowdown a poll
// comes later than any machine makes it and the search times out (seen in two sanitized runs), so
// that build asks it of the other masters only.
#if defined(__SANITIZE_ADDRESS__)
INSTANTIATE_TEST_SUITE_P(EveryMaster, Ports, ::testing::Values(Kind::sim, Kind::serial, Kind::zebd),
                         [](const auto& info) { return nameof(info.param); });
#else
INSTANTIATE_TEST_SUITE_P(EveryMaster, Ports, ::testing::Values(Kind::sim, Kind::simhost, Kind::serial, Kind::zebd),
                         [](const auto& info) { return nameof(info.param); });
#endif

}  // namespace
