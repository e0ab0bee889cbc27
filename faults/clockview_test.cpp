// SPDX-License-Identifier: MIT
// clockview in a real terminal (a tmux pane) on the bus under every kind of fault and under
// random combinations: it ends with Esc or with one of its two messages, never crashes,
// gives the terminal back as it found it, and leaves a bus file that loads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <sstream>
#include <thread>

#include "busfilecheck.h"
#include "faultcases.h"
#include "runner.h"
#include "tmux.h"

namespace faults {

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name << " " << c.faults.dump(); }

namespace {

constexpr std::uint32_t randomcases = 6;
// Screens come within a fraction of a second; a sanitizer build on a busy machine is slower.
constexpr int waitms = 30000;

std::vector<FaultCase> cases() {
  std::vector<FaultCase> all;
  for (const FaultCase& fault : faulttable()) {
    if (!fault.endofinput) all.push_back(fault);  // reads keys, not words
  }
  for (std::uint32_t seed = 1; seed <= randomcases; ++seed) all.push_back(randomcase(seed));
  return all;
}

// Whether a fault touches this button or its port.
bool touched(const FaultCase& fault, int port, const std::string& family) {
  return (fault.faults.contains("ports") && fault.faults["ports"].contains(std::to_string(port))) ||
         (fault.faults.contains("devices") && fault.faults["devices"].contains(family));
}

class ClockviewUnderFaults : public console::testing::TmuxTest, public testing::WithParamInterface<FaultCase> {
 protected:
  void SetUp() override {
    const std::string name = "zebkit-faultview-" + GetParam().name;
    opentmux(name + "-" + std::to_string(getpid()), "cv");
    if (tmux_.empty()) return;
    folder_ = scratchfolder(name);
    busfile_ = folder_ + "/bus.json";
  }
  void TearDown() override {
    TmuxTest::TearDown();
    if (!tmux_.empty() && !HasFailure()) removefolder(folder_);
  }
  // The pane's shell notes the terminal settings before and after, and outlives the program.
  void start() {
    const std::string f = folder_;
    startsession("stty -g >" + f + "/before; " CLOCKVIEW " 2>" + f + "/err; echo status=$?; stty -g >" + f +
                     "/after; exec sleep 600",
                 80, 25, {"TZ=UTC", "ZEB_BUS=sim:" + busfile_});
  }
  // Polls until a text shows; true also when the program has ended meanwhile.
  bool reaches(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitms);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string s = screen();
      if (s.find(text) != std::string::npos || ended(s)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }
  static bool ended(const std::string& s) { return s.find("status=") != std::string::npos; }

  std::string folder_, busfile_;
};

TEST_P(ClockviewUnderFaults, EndsAsAllowedAndGivesTheTerminalBack) {
  const FaultCase& fault = GetParam();
  SCOPED_TRACE("faults: " + fault.faults.dump() + ", bus file " + busfile_);
  const nlohmann::json before = withfaults(basebus(), fault);
  writefile(busfile_, before.dump(2));
  start();

  // Every screen it reaches, then Esc; it may end on its own on the way (no compatible
  // button left after Up, none at start).
  bool escsent = false, typed = false;
  std::string serial, where = "start-up";
  const std::vector<std::pair<std::string, std::string>> steps = {
      {"", "SERIAL NUMBER: ["},
      {"PageDown", "SECURE MEMORY PAGE # 16"},
      {"PageUp", "SECURE MEMORY PAGE # 00"},
      {"PageUp", "SECURE MEMORY PAGE # 01"},
      {"Z E B Enter M-t", "CONFIGURATION/STATUS REGISTERS"},
      {"M-t", "SECURE MEMORY PAGE # 16"},  // the editor hands back to the register page
      {"Up", "SERIAL NUMBER: ["},
  };
  std::string last;
  for (const auto& [send, shows] : steps) {
    if (!send.empty()) keys(send);
    where = send.empty() ? "start-up" : send;
    ASSERT_TRUE(reaches(shows)) << "no \"" << shows << "\" after " << where << ":\n" << screen();
    last = screen();
    if (ended(last)) break;
    if (shows == "CONFIGURATION/STATUS REGISTERS") typed = true;
    if (serial.empty() && last.find("SERIAL NUMBER: [ ") != std::string::npos)
      serial = last.substr(last.find("SERIAL NUMBER: [ ") + 17, 17);
  }
  if (!ended(last)) {
    keys("Escape");
    escsent = true;
    ASSERT_TRUE(reaches("status=")) << "Esc did not end it:\n" << screen();
    last = screen();
  }

  // The end: Esc and status 0, or status 1 right after one of its two messages.
  const std::size_t at = last.find("status=");
  const std::string status = last.substr(at + 7, last.find('\n', at) - at - 7);
  std::string beforestatus = last.substr(0, at);
  // The Esc sent while Up was ending it reaches the shell, whose terminal echoes it.
  if (escsent && beforestatus.ends_with("^[")) beforestatus.resize(beforestatus.size() - 2);
  if (status == "0") {
    EXPECT_TRUE(escsent) << "status 0 before Esc, after " << where << ":\n" << last;
  } else {
    ASSERT_EQ(status, "1") << last;
    const bool message = beforestatus.ends_with("Unable to find any buttons on any port\n") ||
                         beforestatus.ends_with("At least one KT6208-compatible device must be connected\n");
    EXPECT_TRUE(message) << "status 1 without its message, after " << where << ":\n" << last;
  }
  std::string lastline = beforestatus.substr(0, beforestatus.size() - 1);
  lastline = lastline.substr(lastline.rfind('\n') + 1);
  std::printf("outcome clockview %s: status %s after %s, last line \"%s\", faults %s\n", fault.name.c_str(),
              status.c_str(), status == "0" ? "Esc" : where.c_str(), lastline.c_str(), fault.faults.dump().c_str());

  // The terminal as it was: main screen, cursor shown, the same line settings.
  EXPECT_EQ(pane("#{alternate_on}"), "0");
  EXPECT_EQ(pane("#{cursor_flag}"), "1");
  ASSERT_TRUE(reaches("status=")) << screen();
  std::string after;
  for (int i = 0; i < 200 && (after = readfile(folder_ + "/after")).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_EQ(after, readfile(folder_ + "/before")) << "stty settings differ";
  EXPECT_EQ(readfile(folder_ + "/err"), "") << "standard error";

  const std::string text = readfile(busfile_);
  ASSERT_EQ(loaderror(text), "") << text;
  const nlohmann::json saved = nlohmann::json::parse(text);
  EXPECT_EQ(samebuttons(before, saved, fault.noisy() ? std::vector<std::uint8_t>{0x04, 0x84, 0x02, 0x82, 0x0C}
                                                     : std::vector<std::uint8_t>{0x04, 0x84}),
            "");
  // The typed page: on a button no fault touches, Enter's write is done once the editor
  // opened behind it.
  if (!typed || serial.empty()) return;
  for (const auto& port : saved["ports"]) {
    for (const auto& device : port.value("devices", nlohmann::json::array())) {
      const Rom rom = romof(device);
      if ((rom[0] != 0x04 && rom[0] != 0x84) || romtext(rom).substr(3, 17) != serial) continue;
      if (touched(fault, port["port"].get<int>(), romtext(rom).substr(0, 2))) continue;
      const auto page = pageof(device, 1);
      EXPECT_EQ(std::string(page.begin(), page.end()), "ZEB" + std::string(29, ' ')) << romtext(rom);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, ClockviewUnderFaults, testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace faults
