// SPDX-License-Identifier: MIT
// Every bus master, failing as it can fail, gives the bytes the bus holds or an error:
// a KT8030 that stops answering in the middle, a serial line with wrong and lost echoes,
// and the same line behind a zebd server. Reads, range reads and page writes run on the
// demo bus's memory button, each checked against the button's own memory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "serial/serialport.h"
#include "serialtesting/ptymodel.h"
#include "sim/busfile.h"
#include "sim/devices/memory64k.h"
#include "sim/filebus.h"
#include "sim/testing/testbus.h"
#include "zebkit/zebkit.h"

namespace {

const zebkit::Rom memoryrom = zebkit::Rom::parse("0C 01 00 00 00 00 00");
constexpr std::size_t memoryindex = 2;  // in the demo bus's list of port 1

enum class Master { kt8030, serial, zebd };

struct Case {
  const char* name;
  Master master;
  double wrongechoes;  // serial and zebd
  double lostechoes;
};

std::string folderfor(const std::string& name) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const auto folder = std::filesystem::temp_directory_path() /
                      ("zebkit-masterfaults-" + std::string(info->name()) + "-" + name + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder.string();
}

// The demo bus in a file of its own, the master under test in front of it.
class Rig {
 public:
  Rig(const Case& c, std::uint64_t seed) : folder_(folderfor(c.name)) {
    const std::string path = folder_ + "/bus.json";
    std::ofstream(path) << sim::demobus(sim::testing::teststart).dump(2);
    auto file = sim::FileBus::open(path, sim::testing::fixedcalendar());
    file_ = file.get();
    if (c.master == Master::kt8030) {
      bus_.emplace(std::move(file));
      return;
    }
    owned_ = std::move(file);
    model_.emplace(file_->port(1)->bus, serialtesting::EchoFaults{c.wrongechoes, c.lostechoes, seed});
    model_->start();
    if (c.master == Master::serial) {
      std::vector<std::unique_ptr<buslink::Port>> ports;
      ports.push_back(serial::SerialPort::opendevice(model_->path(), {}, {std::chrono::milliseconds(40)}));
      bus_.emplace(std::move(ports));
      return;
    }
    socket_ = folder_ + "/zebd.sock";
    server_ = fork();
    if (server_ == 0) {
      const int log = ::open((folder_ + "/zebd.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      dup2(log, STDOUT_FILENO);
      dup2(log, STDERR_FILENO);
      const std::string form = "serial:" + model_->path();
      execl(ZEBD_BINARY, ZEBD_BINARY, "--foreground", "--socket", socket_.c_str(), "--bus", form.c_str(), nullptr);
      _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      try {
        bus_.emplace(zebkit::Bus::open("zebd:" + socket_));
        return;
      } catch (const zebkit::Error&) {
        if (std::chrono::steady_clock::now() > deadline) throw;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
  }
  ~Rig() {
    bus_.reset();
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
    model_.reset();
    std::filesystem::remove_all(folder_);
  }

  zebkit::Bus& bus() { return *bus_; }
  // The button's memory as it stands, not as any master reads it.
  std::vector<std::uint8_t> memory(std::size_t offset, std::size_t length) const {
    const auto& chip = static_cast<const sim::MemoryButton&>(*file_->port(1)->bus.devices().at(memoryindex)).chip();
    return {chip.memory.begin() + offset, chip.memory.begin() + offset + length};
  }
  // The KT8030 stops answering `cycles` from now.
  void stopafter(std::int64_t cycles) {
    sim::Adapter& adapter = file_->port(1)->adapter;
    adapter.setstopafter(adapter.cycles() + cycles);
  }

 private:
  std::string folder_;
  sim::FileBus* file_ = nullptr;
  std::unique_ptr<sim::FileBus> owned_;
  std::optional<serialtesting::PtyModel> model_;
  std::string socket_;
  pid_t server_ = -1;
  std::optional<zebkit::Bus> bus_;
};

class MasterFaults : public ::testing::TestWithParam<Case> {};

// Each operation either brings or leaves exactly what was asked, or throws; both happen.
TEST_P(MasterFaults, EveryOperationIsExactOrAnError) {
  const Case& c = GetParam();
  const int trials = c.master == Master::kt8030 ? 150 : 60;
  std::mt19937_64 random(17);
  int exact = 0, failed = 0;
  // One rig for the echo faults, which come and go; a fresh one for each KT8030 stop.
  std::optional<Rig> shared;
  if (c.master != Master::kt8030) shared.emplace(c, 7);
  for (int trial = 0; trial < trials; ++trial) {
    std::optional<Rig> own;
    if (c.master == Master::kt8030) {
      own.emplace(c, 0);
      // Somewhere in the operation: a page read makes some 30 000 cycles, a write more.
      own->stopafter(std::uniform_int_distribution<std::int64_t>(0, 6000)(random));
    }
    Rig& rig = own ? *own : *shared;
    const int kind = trial % 3;
    const std::size_t page = std::uniform_int_distribution<std::size_t>(0, 255)(random);
    const std::size_t offset = page * 32;
    SCOPED_TRACE("trial " + std::to_string(trial) + ", page " + std::to_string(page));
    try {
      zebkit::Session session = rig.bus().session(1);
      zebkit::MemoryButton button(session, memoryrom);
      if (kind == 0) {
        const zebkit::Page read = button.readpage(static_cast<int>(page));
        EXPECT_EQ(std::vector<std::uint8_t>(read.begin(), read.end()), rig.memory(offset, 32)) << "a page read";
      } else if (kind == 1) {
        const std::size_t length = std::min<std::size_t>(256, sim::memorysize - offset);
        EXPECT_EQ(button.read(offset, length), rig.memory(offset, length)) << "a range read";
      } else {
        zebkit::Page data;
        for (auto& byte : data) byte = static_cast<std::uint8_t>(random());
        button.writepage(static_cast<int>(page), data);
        EXPECT_EQ(std::vector<std::uint8_t>(data.begin(), data.end()), rig.memory(offset, 32)) << "a page write";
      }
      ++exact;
    } catch (const zebkit::Error& error) {
      ++failed;
    }
  }
  // Both outcomes, or the faults did not reach the operations (or nothing ever worked).
  EXPECT_GT(exact, trials / 10);
  EXPECT_GT(failed, 0);
}

INSTANTIATE_TEST_SUITE_P(Masters, MasterFaults,
                         ::testing::Values(Case{"kt8030", Master::kt8030, 0, 0},
                                           Case{"serial_wrong", Master::serial, 0.001, 0},
                                           Case{"serial_wrong_and_lost", Master::serial, 0.002, 0.0005},
                                           Case{"zebd_over_serial", Master::zebd, 0.001, 0.0002}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
