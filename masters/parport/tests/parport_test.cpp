// SPDX-License-Identifier: MIT
#include "parport/parport.h"

#include <gtest/gtest.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "parport/testing/fakeclock.h"
#include "zebkit/buslink.h"

namespace {

namespace fs = std::filesystem;
using parport::Parport;
using parport::ParportSetup;

// A scratch folder standing in for /proc/sys/dev/parport and /dev.
class Tree {
 public:
  Tree() {
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/zebkit-parport-XXXXXX";
    root_ = mkdtemp(pattern);
  }
  ~Tree() { fs::remove_all(root_); }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;
  fs::path proc() const { return root_ / "proc"; }
  fs::path dev() const { return root_ / "dev"; }
  // Adds one entry as the kernel would list it. The temporary stream is flushed and closed at the
  // end of its statement, so findparport can read the file at once.
  void port(const std::string& name, const std::string& baseaddr) {
    fs::create_directories(proc() / name);
    std::ofstream(proc() / name / "base-addr") << baseaddr;
  }

 private:
  fs::path root_;
};

TEST(FindParport, MatchesTheTableAddressToTheKernelsPorts) {
  struct Entry {
    const char* name;
    const char* baseaddr;  // nullptr: an entry without one, as "default" is
  };
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    std::uint16_t address;
    const char* device;  // nullptr: no port
  };
  // The base addresses are decimal: 888 is 378h, 632 is 278h and 956 is 3BCh. Only the first word
  // of the file counts, so the second number, even -1, has no effect on the match.
  const std::vector<Case> cases = {
      {"no parport entries at all", {}, 0x378, nullptr},
      {"one port", {{"parport0", "888\t1912\n"}}, 0x378, "parport0"},
      {"one port, other address", {{"parport0", "888\t1912\n"}}, 0x278, nullptr},
      {"several, second", {{"parport0", "888\t1912\n"}, {"parport1", "632\t1656\n"}, {"parport2", "956\t-1\n"}},
       0x278, "parport1"},
      {"several, third", {{"parport0", "888\t1912\n"}, {"parport1", "632\t1656\n"}, {"parport2", "956\t-1\n"}},
       0x3BC, "parport2"},
      {"written in hex", {{"parport0", "0x278\t0x678\n"}}, 0x278, "parport0"},
      {"beside the default entry", {{"default", nullptr}, {"parport1", "888\t1912\n"}}, 0x378, "parport1"},
      {"more digits are another address", {{"parport0", "8880\t1912\n"}}, 0x378, nullptr},
      {"unreadable number", {{"parport0", "none\n"}}, 0x378, nullptr},
  };
  for (const Case& c : cases) {
    Tree tree;
    for (const Entry& e : c.entries) {
      if (e.baseaddr != nullptr) {
        tree.port(e.name, e.baseaddr);
      } else {
        // The folder exists but has no base-addr, so firstnumber yields nothing and the search
        // must go on to the next entry.
        fs::create_directories(tree.proc() / e.name);
      }
    }
    const auto found = parport::findparport(c.address, tree.proc(), tree.dev());
    if (c.device == nullptr) {
      ASSERT_FALSE(found) << c.what;
      // rfind with position 0 can match only at the start, so this is a prefix test; the rest of
      // the reason varies with the case.
      EXPECT_EQ(found.reason().rfind("parport: no parallel port at ", 0), 0u) << c.what << ": " << found.reason();
    } else {
      ASSERT_TRUE(found) << c.what << ": " << found.reason();
      EXPECT_EQ(*found, (tree.dev() / c.device).string()) << c.what;
      EXPECT_EQ(found.reason(), "") << c.what;
    }
  }
}

// Both searches fail, but the reason depends on whether the proc folder itself exists: if it does,
// the port is merely not among those listed; if not, the advice is to load the modules.
TEST(FindParport, SaysWhetherTheKernelListsNoPortsOrJustNotThisOne) {
  Tree tree;
  tree.port("parport0", "888\t1912\n");
  EXPECT_EQ(parport::findparport(0x278, tree.proc(), tree.dev()).reason(),
            "parport: no parallel port at 278h (no port in " + tree.proc().string() + " has that base address)");
  EXPECT_EQ(parport::findparport(0x3BC, tree.proc() / "none", tree.dev()).reason(),
            "parport: no parallel port at 3BCh (the kernel lists none in " + (tree.proc() / "none").string() +
                "; load parport_pc and ppdev)");
}

// The kernel's side of ppdev as parport_pc implements it: a soft copy of the
// control register of which only bits 0-3 are read and written.
class FakePpdev final : public parport::PpdevCalls {
 public:
  // Logs only the file name, since the scratch folder differs on each run, but looks errors up by
  // the full path. A failed open returns the negative errno, as PpdevCalls expects.
  int open(const std::string& path) override {
    log.push_back("open " + fs::path(path).filename().string());
    if (auto e = openerrors.find(path); e != openerrors.end()) return -e->second;
    // Numbers are never reused, so a port opened again after a close does not inherit the
    // exclusive mark of its earlier descriptor.
    return nextfd++;
  }
  int ioctl(int fd, unsigned long request, void* argument) override {
    auto* byte = static_cast<unsigned char*>(argument);
    // Simulates a lost port: each request but the release fails, and it fails before anything is
    // logged.
    if (ioctlerror != 0 && request != PPRELEASE) return -ioctlerror;
    switch (request) {
      case PPEXCL:
        log.push_back("PPEXCL");
        exclusive.insert(fd);
        return 0;
      case PPCLAIM:
        log.push_back("PPCLAIM");
        // Refuses only a descriptor that asked for exclusive use before, so a claim on a fresh one
        // without PPEXCL can still succeed.
        if (exclusive.count(fd) != 0 && exclusiverefused) return -ENXIO;
        // With claimerror left at 0 this is plain success.
        return -claimerror;
      case PPRELEASE:
        log.push_back("PPRELEASE");
        return 0;
      case PPDATADIR:
        log.push_back("PPDATADIR " + std::to_string(*static_cast<int*>(argument)));
        return 0;
      case PPRCONTROL:
        *byte = control & 0x0F;
        return 0;
      case PPWCONTROL:
        log.push_back("PPWCONTROL " + hex(*byte));
        // Bits 4-7 keep their value whatever is written: a copy of 1Ch written with 0Eh becomes
        // 1Eh.
        control = static_cast<unsigned char>((control & 0xF0) | (*byte & 0x0F));
        return 0;
      case PPWDATA:
        log.push_back("PPWDATA " + hex(*byte));
        return 0;
      case PPRDATA:
        *byte = 0;
        return 0;
      case PPRSTATUS:
        *byte = status;
        return 0;
      default:
        return -EINVAL;
    }
  }
  void close(int) override { log.push_back("close"); }

  static std::string hex(unsigned value) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
  }
  // Picks the log lines that start with the prefix, in the order they were made, so a test can
  // check one kind of request and ignore the claim around it.
  std::vector<std::string> only(const std::string& prefix) const {
    std::vector<std::string> picked;
    for (const auto& line : log)
      if (line.rfind(prefix, 0) == 0) picked.push_back(line);
    return picked;
  }

  std::vector<std::string> log;
  // Positive errno values by full device path; open() negates them. claimerror and ioctlerror
  // follow the same convention.
  std::map<std::string, int> openerrors;
  int claimerror = 0;
  int ioctlerror = 0;
  bool exclusiverefused = false;
  unsigned char control = 0x0C;  // what the kernel leaves after a claim: nInit high, select-in
  unsigned char status = 0x7F;

 private:
  int nextfd = 3;
  std::set<int> exclusive;
};

// A parport backend on a fake kernel with one port, parport0 at 378h.
struct Rig {
  Rig() {
    tree.port("parport0", "888\t1912\n");
    ParportSetup setup;
    setup.calls = &ppdev;
    // A clock given here serves as both the timer and the loop clock, so the library's waits pass
    // in fake time.
    setup.clock = &clock;
    // One line per message, which lets lines() count how often the backend spoke.
    setup.tell = [this](const std::string& line) { diagnostics << line << '\n'; };
    setup.proc = tree.proc();
    setup.dev = tree.dev();
    // Keeps the claim from changing the scheduling and memory locking of the test process.
    setup.realtime = false;
    // Opening touches no device; the port is claimed at the first register access, so a test can
    // still adjust ppdev after building the rig.
    auto opened = Parport::open(setup);
    if (opened) backend = opened.take();
  }
  std::string device() const { return (tree.dev() / "parport0").string(); }
  std::size_t lines() const {
    const std::string text = diagnostics.str();
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }

  Tree tree;
  FakePpdev ppdev;
  parport::testing::FakeClock clock{30};
  std::ostringstream diagnostics;
  // Declared last and so destroyed first: its destructor still releases and closes the port
  // through ppdev.
  std::unique_ptr<Parport> backend;
};

// The expected release value keeps bit 3 of what was read, sets bit 2 and clears bits 0 and 1, so
// 0Bh gives 0Ch and 00h gives 04h. The trigger value adds 02h to that, giving 0Eh and 06h.
TEST(ParportRegisters, TriggerAndReleaseReachTheControlRegisterUnchanged) {
  struct Case {
    unsigned char kernelcontrol;
    const char* release;
    const char* trigger;
  };
  // Bit 4 of the soft copy (the port's interrupt enable) never shows through ppdev.
  for (const Case c : {Case{0x0C, "0C", "0E"}, Case{0x04, "04", "06"}, Case{0x00, "04", "06"},
                       Case{0x0B, "0C", "0E"}, Case{0x1C, "0C", "0E"}}) {
    Rig rig;
    // Must be in place before the first register access, as the expected values depend on what the
    // library reads back.
    rig.ppdev.control = c.kernelcontrol;
    buslink::startrun(*rig.backend);
    buslink::xferbit(1);  // a write-1 slot, then a write-0 slot: two adapter cycles
    buslink::xferbit(0);
    const std::vector<std::string> expected = {std::string("PPWCONTROL ") + c.trigger,
                                               std::string("PPWCONTROL ") + c.release,
                                               std::string("PPWCONTROL ") + c.trigger,
                                               std::string("PPWCONTROL ") + c.release};
    EXPECT_EQ(rig.ppdev.only("PPWCONTROL"), expected) << "kernel control " << FakePpdev::hex(c.kernelcontrol);
    // The mask matters for the 1Ch case, where bit 4 stays set in the soft copy and only the low
    // four bits equal the release value.
    EXPECT_EQ(rig.ppdev.control & 0x0F, std::stoi(c.release, nullptr, 16));
  }
}

TEST(ParportRegisters, DataAndStatusPassAsTheyAre) {
  Rig rig;
  buslink::startrun(*rig.backend);
  buslink::xferbit(0);
  EXPECT_EQ(rig.ppdev.only("PPWDATA"),
            (std::vector<std::string>{"PPWDATA EC", "PPWDATA FE", "PPWDATA FF", "PPWDATA FE", "PPWDATA CF"}));
  rig.ppdev.status = 0x5A;
  // 379h is the status register of the port at 378h; the byte must come back with no bit inverted.
  EXPECT_EQ(rig.backend->in(0x379), 0x5A);
}

TEST(ParportRegisters, DirectionBitGoesThroughItsOwnIoctl) {
  Rig rig;
  // 2Ch is 20h plus 0Ch: the direction changes first through PPDATADIR 1, then the low four bits
  // go out as 0Ch.
  rig.backend->out(0x37A, 0x2C);
  // ppdev returns just 0Ch here; portin adds the 20h from the direction it remembered.
  EXPECT_EQ(rig.backend->in(0x37A), 0x2C);
  rig.backend->out(0x37A, 0xDC);  // bits 4, 6 and 7 have no way through; bit 5 clear again
  EXPECT_EQ(rig.backend->in(0x37A), 0x0C);
  // The first PPDATADIR 0 belongs to the claim, the later two to the writes. Register reads leave
  // no trace in this log.
  EXPECT_EQ(rig.ppdev.log, (std::vector<std::string>{"open parport0", "PPEXCL", "PPCLAIM", "PPDATADIR 0",
                                                     "PPDATADIR 1", "PPWCONTROL 0C", "PPDATADIR 0",
                                                     "PPWCONTROL 0C"}));
}

TEST(ParportClaim, OpensOnFirstUseExclusivelyAndReleasesAtTheEnd) {
  Rig rig;
  EXPECT_TRUE(rig.ppdev.log.empty());
  rig.backend->in(0x379);
  // The second read finds the port already claimed, so it must add no further open or claim to the
  // log.
  rig.backend->in(0x379);
  rig.backend.reset();
  EXPECT_EQ(rig.ppdev.log, (std::vector<std::string>{"open parport0", "PPEXCL", "PPCLAIM", "PPDATADIR 0",
                                                     "PPRELEASE", "close"}));
  EXPECT_EQ(rig.diagnostics.str(), "");
}

// The first descriptor asks for exclusive use and its claim fails with ENXIO. The backend must
// close it and open the device again to drop that request, then claim without PPEXCL. The fallback
// succeeds, so nothing is reported.
TEST(ParportClaim, SharesThePortWhenTheKernelRefusesExclusiveUse) {
  Rig rig;
  rig.ppdev.exclusiverefused = true;
  rig.ppdev.status = 0x12;
  EXPECT_EQ(rig.backend->in(0x379), 0x12);
  EXPECT_EQ(rig.ppdev.log, (std::vector<std::string>{"open parport0", "PPEXCL", "PPCLAIM", "close",
                                                     "open parport0", "PPCLAIM", "PPDATADIR 0"}));
  EXPECT_EQ(rig.diagnostics.str(), "");
}

TEST(ParportClaim, UnusablePortReadsFFAndSaysWhyOnce) {
  struct Case {
    int openerror;
    int claimerror;
    const char* says;
  };
  // An error of 0 lets that step succeed, so the first three cases fail at the open and the last
  // two at the claim.
  for (const Case c : {Case{EACCES, 0, "no permission on "}, Case{ENOENT, 0, "load the ppdev module"},
                       Case{ENODEV, 0, "no usable port"}, Case{0, EBUSY, "held by another driver"},
                       Case{0, EINTR, "Interrupted"}}) {
    Rig rig;
    if (c.openerror != 0) rig.ppdev.openerrors[rig.device()] = c.openerror;
    rig.ppdev.claimerror = c.claimerror;
    // claim() marks the port absent before it tries anything, so of these six accesses only the
    // first attempts the open and reports; the others return at once.
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(rig.backend->in(0x379), 0xFF);
      rig.backend->out(0x378, 0x00);
    }
    EXPECT_EQ(rig.lines(), 1u) << rig.diagnostics.str();
    EXPECT_NE(rig.diagnostics.str().find(rig.device()), std::string::npos) << rig.diagnostics.str();
    EXPECT_NE(rig.diagnostics.str().find(c.says), std::string::npos) << rig.diagnostics.str();
    EXPECT_TRUE(rig.ppdev.only("PPWDATA").empty());
  }
}

TEST(ParportClaim, AddressWithoutAPortReadsFFAndSaysSoOnce) {
  Rig rig;
  // 279h is a valid register address, the status register at 278h, so the search does run; it
  // finds only the port at 378h, and no device is opened.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rig.backend->in(0x279), 0xFF);
  EXPECT_EQ(rig.diagnostics.str().rfind("parport: no parallel port at 278h", 0), 0u) << rig.diagnostics.str();
  EXPECT_EQ(rig.lines(), 1u);
  EXPECT_TRUE(rig.ppdev.log.empty());
}

TEST(ParportClaim, AddressesOutsideThePortsRegistersTouchNoPort) {
  Rig rig;
  // These lie just outside a port's three registers or far from them: 377h is below 378h, 37Bh
  // follows 37Ah and 3BFh follows 3BEh. They are turned away before any claim, so even the
  // diagnostics stay empty.
  for (const std::uint16_t address : {0x377, 0x37B, 0x300, 0x3BF}) EXPECT_EQ(rig.backend->in(address), 0xFF);
  rig.backend->out(0x37B, 0);
  EXPECT_TRUE(rig.ppdev.log.empty());
  EXPECT_EQ(rig.diagnostics.str(), "");
}

TEST(ParportClaim, PortLostMidRunSaysSoOnceAndReadsFF) {
  Rig rig;
  rig.ppdev.status = 0x00;
  // Claims the port while requests still work, so that the error set next strikes a register read
  // and not the claim. The 00h also differs clearly from the FFh of a lost port.
  EXPECT_EQ(rig.backend->in(0x379), 0x00);
  rig.ppdev.ioctlerror = ENODEV;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rig.backend->in(0x379), 0xFF);
  EXPECT_EQ(rig.lines(), 1u) << rig.diagnostics.str();
  rig.backend.reset();
  // The failed read already closed the descriptor and marked the port absent, so the destructor
  // must skip it; a second close could hit a number the process has since reused.
  EXPECT_EQ(rig.ppdev.only("close").size(), 1u);
}

}  // namespace
