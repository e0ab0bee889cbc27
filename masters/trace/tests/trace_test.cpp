// SPDX-License-Identifier: MIT
#include "trace/trace.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zebkit/buslink.h"
#include "zebkit/buslink/link.h"
#include "tools/bus.h"
#include "sim/busdisk.h"
#include "sim/busfile.h"
#include "sim/testing/testbus.h"

namespace {

// Checks what bus traces say, mostly against a simulated machine. Traced puts a tracer between the
// buslink calls and the machine and reads the temporary file back, and inorder looks for wanted
// lines in sequence. The repeat filter is also run alone on plain strings. The TraceEnvironment
// tests call openbusorexit in a child process, since it may end the program, then check exit
// status, error text and files on disk. startrun binds the library's calls to a tracer, so it
// comes before them, and a trace is finished or its tracer destroyed before it is read.
const std::string hello = "48656C6C6F2066726F6D207A65626B6974000000000000000000000000000000";

using sim::testing::busof;

// Tests give seven bytes and the simulator's own parser supplies the eighth, so 01 A0 B1 C2 D3 E4
// F5 comes back with 25 at its end, as the trace shows it.
std::string rom(const std::string& seven) { return sim::romtext(sim::parserom(seven)); }

// The library bound to a tracer in front of a simulated machine, the trace in a temporary file.
class Traced {
 public:
  explicit Traced(const nlohmann::json& document)
      : bus_(document),
        file_(std::tmpfile()),
        tracer_(bus_.machine, file_, "test", [this] { return bus_.machine.summary(); }) {
    buslink::startrun(tracer_);
  }
  ~Traced() { std::fclose(file_); }

  // Finishing first puts the totals and the machine's summary into the file, so call this only
  // after the bus work is done. One test gets here twice, through text() and directly, so
  // finishing again has to be harmless. A line end is removed only where there is one, which keeps
  // the last character of a line that fills the buffer.
  std::vector<std::string> lines() {
    tracer_.finish();
    std::rewind(file_);
    std::vector<std::string> result;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, file_) != nullptr) {
      std::string line(buffer);
      if (!line.empty() && line.back() == '\n') line.pop_back();
      result.push_back(line);
    }
    return result;
  }
  std::string text() {
    std::string all;
    for (const auto& line : lines()) all += line + "\n";
    return all;
  }
  sim::testing::TestBus& testbus() { return bus_; }
  trace::Tracer& tracer() { return tracer_; }

 private:
  // Members are built in the order declared here: tracer_ takes bus_.machine and file_, so it has
  // to stay last.
  sim::testing::TestBus bus_;
  std::FILE* file_;
  trace::Tracer tracer_;
};

// `wanted` appears in `lines` in this order, other lines allowed in between.
::testing::AssertionResult inorder(const std::vector<std::string>& lines, const std::vector<std::string>& wanted) {
  // The search resumes just past each match, so a line wanted twice must be in the trace twice:
  // two "reset: presence" entries are not met by a single reset.
  auto at = lines.begin();
  for (const auto& line : wanted) {
    at = std::find(at, lines.end(), line);
    if (at == lines.end()) {
      std::string all;
      for (const auto& l : lines) all += l + "\n";
      return ::testing::AssertionFailure() << "missing (in order) \"" << line << "\" in:\n" << all;
    }
    ++at;
  }
  return ::testing::AssertionSuccess();
}

void send(std::initializer_list<int> bytes) {
  for (int b : bytes) buslink::xferbyte(static_cast<std::uint8_t>(b));
}
// FFh is sent as eight write-1 slots, which are also read slots: the master lets the line go and a
// device may pull it low, so the bytes that come back are the device's.
void reads(int count) {
  for (int i = 0; i < count; ++i) buslink::xferbyte(0xFF);
}

TEST(Trace, SearchShowsTheRomDataFoundAndWhereItBranched) {
  // The two ROMs first differ at bit 5 (bit 4 of the family code).
  Traced t(busof({{{"rom", "01 00 00 00 00 00 00"}}, {{"rom", "11 00 00 00 00 00 00"}}}));
  buslink::portselect(1);
  buslink::keyopen();
  EXPECT_EQ(buslink::searchfirst(), 1);
  EXPECT_EQ(buslink::searchnext(), 1);
  // The third call reports that no device is left without touching the bus, which is why the
  // totals below show 2 resets and not 3.
  EXPECT_EQ(buslink::searchnext(), 0);
  buslink::keyclose();
  // Each search takes 8 slots for its command and 3 for each of the 64 ROM bits, so the two make
  // 400; the other 8 of the 408 belong to opening and closing the adapter. The 2 bytes are the two
  // F0h commands. Both passes report bit 5, because both devices still answer there whichever
  // branch is taken.
  const auto lines = t.lines();
  EXPECT_TRUE(inorder(lines, {
                                 "bus trace of test",
                                 "port 378h (LPT1)",
                                 "adapter open: answers time slots after 1 attempt; speed probe: normal",
                                 "reset: presence",
                                 "  F0h search: " + rom("01 00 00 00 00 00 00") + " (discrepancy at bit 5)",
                                 "reset: presence",
                                 "  F0h search: " + rom("11 00 00 00 00 00 00") + " (discrepancy at bit 5)",
                                 "adapter close: stops answering after 1 attempt",
                                 "totals: 408 slot cycles, 2 resets, 2 bytes, 8 speed toggles, 0 slot cycles without an answer",
                             }));
  // Every slot the adapter made is one the trace decoded (the probe's is not a slot cycle).
  const auto& totals = t.tracer().totals();
  EXPECT_EQ(totals.slotcycles + totals.probes - 2, t.testbus().machine.slotcycles());  // two checks unanswered
}

TEST(Trace, OpenAndResetTellAnAdapterThatAnswersFromOneThatDoesNot) {
  struct Case {
    const char* name;
    nlohmann::json port;
    std::vector<std::string> wanted;
  };
  // With the line held low, a ROM bit and its complement both read 0, just as when two devices
  // differ. The trace therefore reports a discrepancy at all 64 bits: 8 are listed and 56 summed
  // up.
  const Case cases[] = {
      {"empty bus",
       {{"port", 1}},
       {"adapter open: answers time slots after 1 attempt; speed probe: normal", "reset: no presence",
        "adapter close: stops answering after 1 attempt"}},
      // A printer port without the adapter: every wait runs into the poll limit.
      {"no adapter",
       {{"port", 1}, {"adapter", false}},
       {"adapter open: no answer after 3 attempts; speed probe: overdrive",
        "reset: no presence (the adapter did not answer)", "adapter close: no answer after 1 attempt"}},
      // The adapter answers, but the wire reads 0 in every slot: a reset looks answered.
      {"bus held low",
       {{"port", 1}, {"faults", {{"held_low", true}}}, {"devices", {{{"rom", "01 A0 B1 C2 D3 E4 F5"}}}}},
       {"adapter open: its check slot reads 0 after 3 attempts; speed probe: normal", "reset: presence",
        "  F0h search: 00 00 00 00 00 00 00 00 (discrepancies at bits 1, 2, 3, 4, 5, 6, 7, 8 and 56 more)",
        "adapter close: no answer after 1 attempt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json document = sim::emptybus();
    document["ports"].push_back(c.port);
    Traced t(document);
    buslink::portselect(1);
    buslink::keyopen();
    // No case finds a device, not even the one whose reset looks answered: ROM data of eight zero
    // bytes is not accepted as a find.
    EXPECT_EQ(buslink::searchfirst(), 0);
    buslink::keyclose();
    const auto lines = t.lines();
    EXPECT_TRUE(inorder(lines, c.wanted));
  }
}

// A session's close: four toggles and one write-1 slot that the adapter, passing the
// printer through again, leaves unended after a short wait. On an adapter that was not
// open, the toggles bring it into bus operation and the full close takes it out again.
TEST(Trace, AQuickCloseReadsAsTheCloseItIs) {
  for (const bool opened : {true, false}) {
    SCOPED_TRACE(opened ? "open" : "never opened");
    nlohmann::json document = sim::emptybus();
    document["ports"].push_back({{"port", 1}});
    Traced t(document);
    // quickclose() is called on the port object of a Link over the same tracer, so its own status
    // can be checked.
    buslink::Link link(t.tracer());
    buslink::Port& adapter = *link.port(1);
    if (opened) (void)adapter.open();
    EXPECT_EQ(adapter.quickclose(), buslink::Status::ok);
    // Both runs come to 8 speed toggles by different ways. An open adapter takes four to open and
    // four for the quick close; one never opened takes four that bring it into bus operation and
    // four more for the full close. Only the attempt count and wording of the close line tell them
    // apart.
    const std::vector<std::string> wanted =
        opened ? std::vector<std::string>{"adapter open: answers time slots after 1 attempt; speed probe: normal",
                                          "adapter close: stops answering after 1 attempt",
                                          "totals: 3 slot cycles, 0 resets, 0 bytes, 8 speed toggles, 0 slot "
                                          "cycles without an answer"}
               : std::vector<std::string>{"adapter close: no answer after 2 attempts",
                                          "totals: 3 slot cycles, 0 resets, 0 bytes, 8 speed toggles, 0 slot "
                                          "cycles without an answer"};
    EXPECT_TRUE(inorder(t.lines(), wanted));
  }
}

// A ROM command cut short after a slot or two, as a look at the idle line makes it.
TEST(Trace, AShortRomCommandCountsItsSlots) {
  for (const int count : {1, 2}) {
    Traced t(busof({{{"rom", "01 00 00 00 00 00 00"}}}));
    buslink::portselect(1);
    buslink::keyopen();
    // The reset makes the tracer expect a ROM command, so the loose slots are reported as part of
    // one. After a ROM command, the same slots would be called "not a whole byte".
    buslink::busreset();
    for (int i = 0; i < count; ++i) buslink::xferbit(1);
    buslink::keyclose();
    EXPECT_TRUE(inorder(t.lines(), {"reset: presence", count == 1 ? "  1 slot, not a whole ROM command"
                                                                  : "  2 slots, not a whole ROM command"}));
  }
}

TEST(Trace, DeviceCommandsShowBytesWrittenAndRead) {
  Traced t(busof({{{"rom", "04 3C 1A 00 00 00 00"}, {"pages", {hello}}}}));
  buslink::portselect(1);
  buslink::keyopen();
  ASSERT_EQ(buslink::searchfirst(), 1);
  // Selecting again starts each command afresh with a reset and a ROM command, which also marks
  // for the tracer where the previous device command ended.
  ASSERT_EQ(buslink::selectdevice(), 1);
  send({0xF0, 0x00, 0x00});
  reads(32);
  ASSERT_EQ(buslink::selectdevice(), 1);
  send({0x0F, 0x20, 0x00, 'A', 'B'});
  ASSERT_EQ(buslink::selectdevice(), 1);
  send({0xAA});
  // Five reads cover the two address bytes, the status byte and the two data bytes. The address 20
  // 00 is the one sent with 0Fh, and the ending offset is 1 because the two bytes went to offsets
  // 0 and 1. In the trace, > marks bytes from the master and < bytes from the device, and data
  // after the command's parameters goes on rows of its own.
  reads(5);
  buslink::keyclose();
  EXPECT_TRUE(inorder(t.lines(), {
                                     "    F0h read memory: > F0 00 00",
                                     "      < 48 65 6C 6C 6F 20 66 72 6F 6D 20 7A 65 62 6B 69 74 00 00 00 00 00 00 00 00 00 "
                                     "00 00 00 00 00 00",
                                     "    0Fh write scratchpad: > 0F 20 00",
                                     "      > 41 42",
                                     // TA1, TA2, E/S (ending offset 1), then the two bytes written.
                                     "    AAh read scratchpad: > AA < 20 00 01",
                                     "      < 41 42",
                                 }));
}

TEST(Trace, RomCommandsByName) {
  const std::string device = "01 A0 B1 C2 D3 E4 F5";
  Traced t(busof({{{"rom", device}}}));
  buslink::portselect(1);
  buslink::keyopen();
  const buslink::RomData expected = sim::parserom(device);
  ASSERT_EQ(buslink::busreset(), 1);
  buslink::rawbyte(0x33);
  buslink::RomData back{};
  for (auto& b : back) b = buslink::rawbyte(0xFF);
  EXPECT_EQ(back, expected);
  ASSERT_EQ(buslink::busreset(), 1);
  buslink::rawbyte(0x55);
  for (auto b : expected) buslink::rawbyte(b);
  // After the eight ROM bytes of match ROM, the next byte is a device command. The tracer has no
  // name for 12h, so it prints the code alone.
  buslink::rawbyte(0x12);
  ASSERT_EQ(buslink::busreset(), 1);
  buslink::rawbyte(0xCC);
  ASSERT_EQ(buslink::busreset(), 1);
  buslink::rawbyte(0x77);
  // The ROM command is already complete here, so these two slots count as the start of a data byte
  // that never reaches eight.
  buslink::xferbit(1);
  buslink::xferbit(0);
  buslink::keyclose();
  EXPECT_TRUE(inorder(t.lines(), {
                                     "  33h read ROM: " + rom(device),
                                     "  55h match ROM: " + rom(device),
                                     "    12h: > 12",
                                     "  CCh skip ROM",
                                     "  77h unknown ROM command",
                                     "    2 slots, not a whole byte",
                                 }));
}

TEST(Trace, SpeedChangesAndTheProbeAfterReopening) {
  Traced t(busof({{{"rom", "0C 01 00 00 00 00 00"}}}));
  buslink::portselect(1);
  buslink::keyopen();
  // This makes three trace lines: the reset, 3Ch, and then the adapter's own switch. The switch
  // has to come last, because 3Ch itself still goes out at normal speed.
  ASSERT_EQ(buslink::overdriveon(), 1);
  // Closing and opening leave the adapter at overdrive; opening brings it back to normal.
  buslink::keyclose();
  buslink::keyopen();
  buslink::keyclose();
  EXPECT_TRUE(inorder(t.lines(), {
                                     "adapter open: answers time slots after 1 attempt; speed probe: normal",
                                     "reset: presence",
                                     "  3Ch overdrive skip",
                                     "speed toggle: overdrive",
                                     "adapter close: stops answering after 1 attempt",
                                     "adapter open: answers time slots after 1 attempt; speed probe: overdrive",
                                     "speed toggle: normal",
                                     "adapter close: stops answering after 1 attempt",
                                 }));
}

// The bus document takes subkey fields as hex, so the text is turned into the hex of its bytes.
std::string subkeyhex(const std::string& text) {
  return sim::hextext(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

TEST(Trace, PasswordsNeverShow) {
  const std::string id = "IDENTITY";
  const std::string password = "Secret!7";
  const std::string newpassword = "Hidden#2";
  Traced t(busof({{{"rom", "02 11 22 33 44 55 66"},
                 {"subkeys", {{{"id", subkeyhex(id)}, {"password", subkeyhex(password)}}}}}}));
  buslink::portselect(1);
  buslink::keyopen();
  ASSERT_EQ(buslink::searchfirst(), 1);
  auto sendtext = [](const std::string& text) {
    for (char c : text) buslink::xferbyte(static_cast<std::uint8_t>(c));
  };
  // Write subkey, read subkey, write password, as Vaultset sends them.
  ASSERT_EQ(buslink::selectdevice(), 1);
  // The third byte of each subkey command is the complement of the second: 10h with EFh, and 00h
  // with FFh below. From address 10h, the 48 data bytes sent after the password reach up to 3Fh.
  send({0x99, 0x10, 0xEF});
  reads(8);
  sendtext(password);
  sendtext(std::string(48, 'D'));
  ASSERT_EQ(buslink::selectdevice(), 1);
  send({0x66, 0x10, 0xEF});
  reads(8);
  sendtext(password);
  reads(48);
  ASSERT_EQ(buslink::selectdevice(), 1);
  send({0x5A, 0x00, 0xFF});
  std::string present;
  for (int i = 0; i < 8; ++i) present += static_cast<char>(buslink::xferbyte(0xFF));
  EXPECT_EQ(present, id);
  // Write password wants the present identity sent back before the new identity and the new
  // password. Only the last eight bytes are secret, so both identities stay readable in the trace.
  sendtext(present);
  sendtext("NEWIDENT");
  sendtext(newpassword);
  buslink::keyclose();

  const std::string text = t.text();
  const std::string idhex = "49 44 45 4E 54 49 54 59";
  // One pair of stars stands for each password byte, so a row still holds 32 entries: 8 of
  // identity, 8 masked and 16 of data (D is 44h).
  const std::string stars = "** ** ** ** ** ** ** **";
  EXPECT_TRUE(inorder(t.lines(), {
                                     "    99h write subkey: > 99 10 EF",
                                     "      < " + idhex + " > " + stars + " 44 44 44 44 44 44 44 44 44 44 44 44 44 44 44 44",
                                     "    66h read subkey: > 66 10 EF",
                                     "      < " + idhex + " > " + stars + " < 44 44 44 44 44 44 44 44 44 44 44 44 44 44 44 44",
                                     "    5Ah write password: > 5A 00 FF",
                                     "      < " + idhex + " > " + idhex + " 4E 45 57 49 44 45 4E 54 " + stars,
                                 }));
  // inorder allows other lines in between, so it would miss a password printed elsewhere. This
  // looks through the whole trace for either password in the trace's own hex spelling.
  for (const std::string& secret : {password, newpassword}) {
    std::string spaced;
    for (char c : secret) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02X ", static_cast<unsigned char>(c));
      spaced += hex;
    }
    // Without its trailing space the pattern also matches a password that ends a row.
    spaced.pop_back();
    EXPECT_EQ(text.find(spaced), std::string::npos) << secret;
  }
}

// Writing the file inside a masked stretch would hold up the poll for the adapter's
// answer; the lines of a stretch reach the file when it ends, all of them.
TEST(Trace, WritesNothingWhileInterruptsAreMasked) {
  // Sits between the tracer and the machine, so it sees each port access the tracer passes on. It
  // compares the file's size with the size noted when interrupts were masked; any growth seen
  // while they stay masked counts as a write.
  struct Watch final : buslink::Platform {
    Watch(buslink::Platform& inner, std::FILE* file) : inner(inner), file(file) {}
    long size() const {
      // fstat gives the bytes that have reached the file. Text still waiting in the stdio buffer
      // is not counted, and holding it there is what the tracer is allowed to do.
      struct stat st {};
      fstat(fileno(file), &st);
      return static_cast<long>(st.st_size);
    }
    void check() {
      if (!inner.interruptsenabled() && size() != maskedsize) ++writesmasked;
    }
    std::uint8_t in(std::uint16_t address) override {
      check();
      return inner.in(address);
    }
    void out(std::uint16_t address, std::uint8_t value) override {
      check();
      inner.out(address, value);
    }
    bool interruptsenabled() override { return inner.interruptsenabled(); }
    void maskinterrupts() override {
      maskedsize = size();
      inner.maskinterrupts();
    }
    void unmaskinterrupts() override {
      // The check comes before unmasking: once interrupts are enabled, check() ignores the size,
      // and a write late in the stretch would go unnoticed.
      check();
      inner.unmaskinterrupts();
    }
    // No check is needed here, since a file that grew during a spin is still larger at the next
    // port access or at the unmasking.
    void spin(std::uint64_t iterations) override { inner.spin(iterations); }
    buslink::Platform& inner;
    std::FILE* file;
    long maskedsize = 0;
    int writesmasked = 0;
  };
  sim::testing::TestBus bus(sim::demobus(sim::testing::teststart));
  std::FILE* file = std::tmpfile();
  Watch watch(bus.machine, file);
  std::string all;
  {
    // The tracer is given the watch as its platform, not the machine. Its scope ends before the
    // file is read, and that alone writes the totals looked for below, as finish() is not called.
    trace::Tracer tracer(watch, file, "test");
    buslink::startrun(tracer);
    buslink::portselect(1);
    buslink::keyopen();
    ASSERT_EQ(buslink::searchfirst(), 1);
    ASSERT_EQ(buslink::selectdevice(), 1);
    send({0xF0, 0x00, 0x00});
    reads(32);
    buslink::keyclose();
  }
  EXPECT_EQ(watch.writesmasked, 0);
  std::rewind(file);
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, file) != nullptr) all += buffer;
  std::fclose(file);
  // An empty trace would also have no masked writes, so these lines prove that the masked
  // stretches really did produce text.
  EXPECT_NE(all.find("adapter open: answers time slots after 1 attempt"), std::string::npos) << all;
  EXPECT_NE(all.find("F0h read memory: > F0 00 00"), std::string::npos) << all;
  EXPECT_NE(all.find("adapter close: stops answering after 1 attempt"), std::string::npos) << all;
  EXPECT_NE(all.find("totals: "), std::string::npos) << all;
}

TEST(Trace, SimulatedBusTotals) {
  Traced t(busof({{{"rom", "01 A0 B1 C2 D3 E4 F5"}}}));
  buslink::portselect(1);
  buslink::keyopen();
  buslink::searchfirst();
  buslink::keyclose();
  const auto lines = t.lines();
  const auto& m = t.testbus().machine;
  char expected[200];
  // The simulated clock counts nanoseconds, so dividing by 1e6 gives milliseconds. lines() has
  // already finished the trace and nothing uses the bus afterwards, so the machine's counters
  // still equal those in the footer.
  std::snprintf(expected, sizeof expected,
                "simulated bus: %.3f ms of bus time, %llu slot cycles made by the adapters, 0 timing faults",
                static_cast<double>(m.now()) / 1e6, static_cast<unsigned long long>(m.slotcycles()));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), expected);
}

TEST(Trace, RepeatedRunsOfLinesAreCounted) {
  struct Case {
    std::vector<std::string> in;
    std::vector<std::string> out;
  };
  // In the first case a, b, a, b is written and {a, b} becomes the block; the next four lines make
  // 2 counted passes, and c brings the count out. In the fifth, the closing a, b is only part of a
  // block of three, so it is written with no count. The last repeats five lines, one more than the
  // longest block looked for, so nothing is shortened.
  const Case cases[] = {
      {{"a", "b", "a", "b", "a", "b", "a", "b", "c"}, {"a", "b", "a", "b", "(the 2 lines above, 2 times more)", "c"}},
      {{"a", "a", "a", "a"}, {"a", "a", "(the line above, 2 times more)"}},
      {{"a", "a", "a"}, {"a", "a", "(the line above, 1 time more)"}},
      // A repeat broken off halfway is written as it came.
      {{"a", "b", "a", "b", "a", "x"}, {"a", "b", "a", "b", "a", "x"}},
      {{"a", "b", "c", "a", "b", "c", "a", "b"}, {"a", "b", "c", "a", "b", "c", "a", "b"}},
      {{"a", "b", "c", "d", "e", "a", "b", "c", "d", "e"}, {"a", "b", "c", "d", "e", "a", "b", "c", "d", "e"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> out;
    trace::RepeatFilter filter([&out](const std::string& line) { out.push_back(line); });
    for (const auto& line : c.in) filter.line(line);
    // Input that ends inside a repeat leaves a count or held lines in the filter, and without this
    // call they would never be written.
    filter.flush();
    EXPECT_EQ(out, c.out) << ::testing::PrintToString(c.in);
  }
}

TEST(Trace, APollingLoopIsCountedNotWrittenOut) {
  Traced t(busof({{{"rom", "01 A0 B1 C2 D3 E4 F5"}}}));
  buslink::portselect(1);
  buslink::keyopen();
  // The open above and these ten passes give close and open ten times over, so the trace has ten
  // open-close pairs and an eleventh open.
  for (int pass = 0; pass < 10; ++pass) {
    buslink::keyclose();
    buslink::keyopen();
  }
  buslink::searchfirst();
  const std::string open = "adapter open: answers time slots after 1 attempt; speed probe: normal";
  const std::string close = "adapter close: stops answering after 1 attempt";
  const std::vector<std::string> lines = t.lines();
  // The two heading lines are skipped. Two pairs are written and eight counted; the eleventh open
  // is then held as half a pair until the search's reset breaks the pattern, so it appears after
  // the count.
  const std::vector<std::string> head(lines.begin() + 2, lines.begin() + 9);
  EXPECT_EQ(head, (std::vector<std::string>{open, close, open, close, "(the 2 lines above, 8 times more)", open,
                                            "reset: presence"}));
}

// The programs' way in: ZEB_TRACE beside ZEB_BUS.
class TraceEnvironment : public ::testing::Test {
 protected:
  // The process id and test name keep tests that run at the same time in separate folders.
  // bus.json is only named here, not created; a test that needs known contents writes the file
  // itself.
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("zebkit-trace-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
    busvalue_ = "sim:" + (folder_ / "bus.json").string();
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::filesystem::path folder_;
  std::string busvalue_;
};

TEST_F(TraceEnvironment, TraceIsCompleteAfterExitOne) {
  // EXPECT_EXIT runs its block in a child process, so the environment changes stay there while the
  // trace file remains for this process to read. The child leaves by std::exit with the adapter
  // open and the trace unfinished, so the closing lines looked for below must be written during
  // exit.
  const std::string trace = (folder_ / "trace.txt").string();
  EXPECT_EXIT(
      {
        setenv("ZEB_BUS", busvalue_.c_str(), 1);
        setenv("ZEB_TRACE", trace.c_str(), 1);
        buslink::startrun(tools::openbusorexit("tracetest"));
        buslink::portselect(1);
        buslink::keyopen();
        buslink::searchfirst();
        std::exit(1);
      },
      ::testing::ExitedWithCode(1), "");
  std::ifstream file(trace);
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_NE(text.str().find("bus trace of tracetest\n"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("  F0h search: 04 3C 1A 00 00 00 00 A5"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("\ntotals: "), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("\nsimulated bus: "), std::string::npos) << text.str();
  EXPECT_EQ(std::filesystem::status(trace).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(TraceEnvironment, UnopenableTraceFileIsOneLineAndStatusTwo) {
  // A line end in the name stays inside the one line.
  for (const char* name : {"missing/trace.txt", "new\nline/trace.txt"}) {
    SCOPED_TRACE(name);
    // The folder in either name does not exist, so opening fails. The pattern is anchored at both
    // ends and allows no line end before the last, so the error output must be exactly one line.
    // If the trace were accepted, the child would exit with 0 and the test would fail.
    const std::string trace = (folder_ / name).string();
    EXPECT_EXIT(
        {
          setenv("ZEB_BUS", busvalue_.c_str(), 1);
          setenv("ZEB_TRACE", trace.c_str(), 1);
          tools::openbusorexit("tracetest");
          std::exit(0);
        },
        ::testing::ExitedWithCode(2),
        "^tracetest: ZEB_TRACE=[^\n]*/trace.txt: cannot open the trace file: No such file or directory\n$");
  }
}


// A file that cannot be opened gives an empty string, the same as an empty file.
std::string contents(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A trace receives secure data and is written where ZEB_TRACE says: a planted link or the
// bus's own files are refused with one line and status 2, and nothing is overwritten.
TEST_F(TraceEnvironment, TraceFileThatMustNotBeWrittenIsRefused) {
  namespace fs = std::filesystem;
  const fs::path busfile = folder_ / "bus.json";
  const std::string demo = sim::demobus(sim::testing::teststart).dump(2);
  std::ofstream(busfile) << demo;
  std::ofstream(folder_ / "target.txt") << "keep me";
  fs::create_symlink(folder_ / "target.txt", folder_ / "link.txt");
  fs::create_symlink(folder_ / "nowhere.txt", folder_ / "dangling.txt");
  // The hard link, like the path through sub/.., reaches the bus file under another name, so
  // comparing the path text is not enough to refuse it.
  fs::create_hard_link(busfile, folder_ / "alias.json");
  fs::create_directory(folder_ / "sub");
  const std::string link = "the trace file is a symbolic link; name the file itself";
  const std::string bus = "names the bus file, which the trace would overwrite";
  const std::string lock = "names the bus file's lock, which the trace would overwrite";
  const struct {
    std::string trace;
    std::string message;
  } cases[] = {
      {"link.txt", link},
      {"dangling.txt", link},
      {"bus.json", bus},
      {"sub/../bus.json", bus},
      {"alias.json", bus},
      {"bus.json.lock", lock},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trace);
    const std::string trace = (folder_ / c.trace).string();
    EXPECT_EXIT(
        {
          setenv("ZEB_BUS", busvalue_.c_str(), 1);
          setenv("ZEB_TRACE", trace.c_str(), 1);
          tools::openbusorexit("tracetest");
          std::exit(0);
        },
        ::testing::ExitedWithCode(2), "^tracetest: ZEB_TRACE=[^\n]*" + c.trace + ": " + c.message + "\n$");
  }
  EXPECT_EQ(contents(busfile), demo);
  EXPECT_EQ(contents(folder_ / "bus.json.lock"), "");
  EXPECT_EQ(contents(folder_ / "target.txt"), "keep me");
  // Opening the dangling link for writing could have created its target. symlink_status looks at
  // the name itself without following a link.
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder_ / "nowhere.txt")));
}

TEST_F(TraceEnvironment, OnlyAFileOrATerminalTakesATraceAndTheBusIsNotLockedFirst) {
  namespace fs = std::filesystem;
  std::ofstream(folder_ / "bus.json") << sim::demobus(sim::testing::teststart).dump(2);
  ASSERT_EQ(mkfifo((folder_ / "fifo").c_str(), 0600), 0);
  fs::create_directory(folder_ / "folder");
  // Held here: a program that took the lock before its trace's check would say it is in use.
  const sim::BusLock held((folder_ / "bus.json").string());
  const struct {
    std::string trace;
    std::string what;
  } refused[] = {{(folder_ / "fifo").string(), "a FIFO"}, {(folder_ / "folder").string(), "a folder"}, {"/dev/null", "a device"}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.trace);
    EXPECT_EXIT(
        {
          alarm(10);  // a FIFO opened for writing would wait for a reader
          setenv("ZEB_BUS", busvalue_.c_str(), 1);
          setenv("ZEB_TRACE", c.trace.c_str(), 1);
          tools::openbusorexit("tracetest");
          std::exit(0);
        },
        ::testing::ExitedWithCode(2),
        "^tracetest: ZEB_TRACE=[^\n]*: the trace file is " + c.what + "; name a regular file or a terminal\n$");
  }
  // A terminal takes it.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  // The terminal side can be opened only after grantpt and unlockpt have succeeded on the master,
  // so each step is asserted in this order.
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  // ptsname returns a pointer to storage that a later call may overwrite, so the name is copied at
  // once. The master stays open until both checks are done, because the terminal exists only as
  // long as it does.
  const std::string terminal = ptsname(master);
  const auto opened = trace::TraceWriter::open(terminal, {});
  EXPECT_TRUE(opened) << opened.reason();
  EXPECT_TRUE(trace::TraceWriter::canopen(terminal)) << trace::TraceWriter::canopen(terminal).reason();
  close(master);
}

TEST_F(TraceEnvironment, ExistingTraceFileIsMadePrivateAndEmptied) {
  namespace fs = std::filesystem;
  const fs::path trace = folder_ / "trace.txt";
  // The old text is far longer than the new trace, so if the file were overwritten without being
  // emptied, a tail of x would remain.
  std::ofstream(trace) << std::string(10000, 'x');
  fs::permissions(trace, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                             fs::perms::others_read);
  EXPECT_EXIT(
      {
        setenv("ZEB_BUS", busvalue_.c_str(), 1);
        setenv("ZEB_TRACE", trace.c_str(), 1);
        buslink::startrun(tools::openbusorexit("tracetest"));
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  // The mode given when opening a file applies only to one being created, so an existing file that
  // others could read has to have its permissions narrowed explicitly.
  EXPECT_EQ(fs::status(trace).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  const std::string text = contents(trace);
  // The child starts a run but selects no port, so the totals follow directly after the heading.
  EXPECT_EQ(text.rfind("bus trace of tracetest\ntotals: ", 0), 0u) << text;
  EXPECT_EQ(text.find('x'), std::string::npos);
}

}  // namespace
