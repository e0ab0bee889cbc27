// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "zebkit/buslink.h"
#include "sim/testing/testbus.h"
#include "vaultset/vaultset.h"

namespace {

// Runs the whole tool against a simulated bus and checks the text it prints, the bytes that
// crossed the bus and the fields a bus file would keep. subkeybus builds the document, TestBus
// binds its machine as the bus in use, runvaultset feeds the input, and subkey0 fetches the
// button's stored record. The Terminal tests put a pseudo-terminal in place of the input and run
// the tool in a thread or a forked child, so that echo and signals can be watched from outside.
const std::string firstrom = "02 11 22 33 44 55 66";
const std::string secondrom = "02 11 22 33 44 55 67";

std::string help() {
  return "\n               Vaultset - reprograms subkey #0 ID, password"
         "\n               and writes new secure data in the subkey. After"
         "\n               the reprogramming it reads back the ID and"
         "\n               secure data using the user supplied password"
         "\n               and displays the results. Note that this simple"
         "\n               program only uses scanf for input. Don't use"
         "\n               spaces\n\n";
}

std::string romline(const std::string& rom) {
  // parserom adds the check byte to the seven given, so the line shows eight.
  return "\nKT5102/KT5137 Rom Data: " + sim::romtext(sim::parserom(rom)) + " ";
}

// The prompts follow each other directly, since the answers come from the input stream and are not
// copied to the output.
const std::string prompts =
    "\n\nEnter a new id field (<= 8 bytes) :Enter new password (<= 8 bytes)   :Enter secure data (<= 48 bytes)   :";

std::string readback(const std::string& id, const std::string& data) {
  return "\n\nNew ID field    :" + id + "\nNew secure data :" + data + "\n";
}

// The old ID, password and data are neither zero nor any answer used here, so untouched, erased
// and rewritten fields can be told apart. Port 2 has an adapter without buttons and port 3 no
// adapter; the tool is expected to report both with the same line.
nlohmann::json subkeybus(const std::vector<std::string>& roms) {
  nlohmann::json devices = nlohmann::json::array();
  for (const auto& rom : roms)
    devices.push_back({{"rom", rom}, {"subkeys", {{{"id", "5858585858585858"}, {"password", "5959595959595959"},
                                                   {"data", std::string(96, '5')}}}}});
  nlohmann::json document = sim::emptybus();
  document["ports"] = {{{"port", 1}, {"adapter", true}, {"devices", devices}},
                       {{"port", 2}, {"adapter", true}},
                       {{"port", 3}, {"adapter", false}}};
  return document;
}

std::string text(std::FILE* file) {
  // A C stream needs a repositioning between writing and reading; this one also brings the text
  // back to its start.
  std::rewind(file);
  std::string all;
  // An int, so that a byte FFh is not taken for EOF.
  for (int c; (c = std::getc(file)) != EOF;) all += static_cast<char>(c);
  return all;
}

struct Run {
  int status;
  std::string output;
};

Run runvaultset(const std::string& input, bool hidepassword = false) {
  std::FILE* in = std::tmpfile();
  std::FILE* out = std::tmpfile();
  std::fputs(input.c_str(), in);
  std::rewind(in);
  const int status = vaultset::run(in, out, hidepassword);
  // The output has to be read before fclose, which deletes a tmpfile.
  Run run{status, text(out)};
  std::fclose(in);
  std::fclose(out);
  return run;
}

// Subkey 0 of a button, as the bus file would keep it.
nlohmann::json subkey0(sim::testing::TestBus& bus, nlohmann::json document, const std::string& rom) {
  // Saves into the by-value copy, so the caller's document keeps the old fields for comparison.
  sim::savemachine(bus.machine, document);
  for (const auto& device : document["ports"][0]["devices"])
    if (device["rom"] == rom) return device["subkeys"][0];
  // A null value, which makes the caller's comparison fail, when no device carries that ROM text.
  return {};
}

std::string hexof(const std::string& characters, std::size_t size) {
  std::string bytes = characters;
  // Pads with zero bytes or cuts: "abc" at size 8 gives 6162630000000000.
  bytes.resize(size, '\0');
  return sim::hextext(reinterpret_cast<const std::uint8_t*>(bytes.data()), size);
}

TEST(Vaultset, TwoButtonsOnOnePortThenEndOfInput) {
  // Listed in the reverse of the expected output: the order comes from the search. The ROMs first
  // differ in the lowest bit of the last serial byte, 66h against 67h, and the 0 is found first.
  const auto document = subkeybus({secondrom, firstrom});
  sim::testing::TestBus bus(document);
  sim::testing::BusRecorder recorder(bus.machine.port(1)->bus);
  // Short enough to be read as one word, yet longer than the 48 bytes of data, so its last 12
  // characters are dropped.
  const std::string sixty = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWX";
  const auto run = runvaultset("abc pwd\n" + sixty + "\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, help() + romline(firstrom) + prompts + readback("abc", sixty.substr(0, 48)) +
                            romline(secondrom) + prompts + readback("", "") +
                            "Unable to find KT8030B on port address 0278\n"
                            "Unable to find KT8030B on port address 03BC\n");

  // The three-letter password goes out with five zero bytes, written and read back alike.
  const std::vector<std::uint8_t> pwd = {'p', 'w', 'd', 0, 0, 0, 0, 0};
  int passwords = 0;
  for (const auto& transaction : recorder.transactions()) {
    const auto& bytes = transaction.bytes;
    // 35 bytes are the command, address and complement (3), the old ID read (8) and echoed (8),
    // then the new ID and password (16). The new ID starts at 3 + 16 = 19 and the password at 27.
    // The 'a' of "abc" picks the first button.
    if (bytes.size() == 35 && bytes[0] == 0x5A && bytes[19] == 'a')
      passwords += std::vector<std::uint8_t>(bytes.begin() + 27, bytes.end()) == pwd;
    // 67 bytes are 3 + 8 of ID + 8 of password + 48 of data, for the write and the read alike, so
    // the password is at 11 to 18.
    if (bytes.size() == 67 && (bytes[0] == 0x99 || bytes[0] == 0x66))
      passwords += std::vector<std::uint8_t>(bytes.begin() + 11, bytes.begin() + 19) == pwd;
  }
  // One each for 5Ah, 99h and 66h. The second button's password is all zeros and does not count.
  EXPECT_EQ(passwords, 3);

  const auto first = subkey0(bus, document, firstrom);
  EXPECT_EQ(first["id"], hexof("abc", 8));
  EXPECT_EQ(first["password"], hexof("pwd", 8));
  EXPECT_EQ(first["data"], hexof(sixty.substr(0, 48), 48));
  // The input ran out before this button, so its three answers were empty words, and those are
  // stored as zeros.
  const auto second = subkey0(bus, document, secondrom);
  EXPECT_EQ(second["id"], std::string(16, '0'));
  EXPECT_EQ(second["password"], std::string(16, '0'));
  EXPECT_EQ(second["data"], std::string(96, '0'));
}

TEST(Vaultset, WordsLongerThan79CharactersAreCutAndTheirRestDropped) {
  const auto document = subkeybus({firstrom});
  sim::testing::TestBus bus(document);
  // Hiding asked for input that is not a terminal: read as piped.
  const auto run = runvaultset(std::string(100, 'I') + " pass\n" + std::string(79, 'D') + "E\n", true);
  EXPECT_EQ(run.status, 0);
  // 79 of the 100 letters are kept as the word and 8 of those as the ID. The data word has 80
  // characters: its E is dropped, then 48 are stored.
  EXPECT_NE(run.output.find(readback("IIIIIIII", std::string(48, 'D'))), std::string::npos) << run.output;
  const auto key = subkey0(bus, document, firstrom);
  EXPECT_EQ(key["password"], hexof("pass", 8)) << "not the rest of the long ID word";
  EXPECT_EQ(key["data"], hexof(std::string(48, 'D'), 48));
}

TEST(Vaultset, ReadWordKeepsAtMost79Characters) {
  std::FILE* in = std::tmpfile();
  // A zero byte inside a long word is one of its characters, not its end.
  const std::string zeroed = std::string(5, 'z') + '\0' + std::string(94, 'z');
  // One word exactly at the limit, one 6 over it and one of 100 with a zero byte at index 5,
  // separated by newline, space and tab.
  const std::string input = "  " + std::string(79, 'a') + "\n" + std::string(85, 'b') + " " + zeroed + "\tnext";
  // fputs would stop at the zero byte.
  std::fwrite(input.data(), 1, input.size(), in);
  std::rewind(in);
  char word[vaultset::wordsize];
  ASSERT_TRUE(vaultset::readword(in, word));
  EXPECT_EQ(std::string(word), std::string(79, 'a'));
  ASSERT_TRUE(vaultset::readword(in, word));
  EXPECT_EQ(std::string(word), std::string(79, 'b'));
  ASSERT_TRUE(vaultset::readword(in, word));
  // Compared by length, because a string made from the bare array would end at index 5.
  EXPECT_EQ(std::string(word, 79), zeroed.substr(0, 79));
  ASSERT_TRUE(vaultset::readword(in, word));
  EXPECT_EQ(std::string(word), "next");
  EXPECT_FALSE(vaultset::readword(in, word));
  // The word is cleared even when nothing is read, so "next" does not linger as an answer.
  EXPECT_EQ(word[0], '\0');
  std::fclose(in);
}

TEST(Vaultset, PortsWithoutKT5102ButtonsSaySo) {
  nlohmann::json document = subkeybus({});
  // Families 01h and 0Ch answer on the port but are not the 02h the tool programs. The message
  // therefore differs from that of a port where nothing answers.
  document["ports"][0]["devices"] = {{{"rom", "01 A0 B1 C2 D3 E4 F5"}}, {{"rom", "0C 01 00 00 00 00 00"}}};
  sim::testing::TestBus bus(document);
  const auto run = runvaultset("");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, help() + "Unable to find any KT5102-Compatible devices.\n"
                                 "Unable to find KT8030B on port address 0278\n"
                                 "Unable to find KT8030B on port address 03BC\n");
}

// A stream that pulls the button off the bus the moment the first answer is read.
struct Unplugging {
  sim::Device* button;
  std::string input;
  std::size_t at = 0;
};

ssize_t unplugread(void* cookie, char* buffer, std::size_t size) {
  auto& self = *static_cast<Unplugging*>(cookie);
  self.button->setattached(false);
  // At the end of the input n is 0, which stdio takes as end of file.
  const std::size_t n = std::min(size, self.input.size() - self.at);
  std::copy_n(self.input.data() + self.at, n, buffer);
  self.at += n;
  return static_cast<ssize_t>(n);
}

TEST(Vaultset, LostButtonEndsWithStatus1AtOnce) {
  sim::testing::TestBus bus(subkeybus({firstrom, secondrom}));
  Unplugging source{&bus.device(1, 0), "id pw data\n"};
  // fopencookie is a GNU extension. By the first read the tool has found the button and printed
  // its ROM, so the loss hits the write that follows the answers.
  std::FILE* in = fopencookie(&source, "r", {unplugread, nullptr, nullptr, nullptr});
  std::FILE* out = std::tmpfile();
  EXPECT_EQ(vaultset::run(in, out, false), 1);
  // The second button is still attached, yet its ROM line is missing: the tool stops at the first
  // failure.
  EXPECT_EQ(text(out), help() + romline(firstrom) + prompts + "Unable to set new password.\n");
  std::fclose(in);
  std::fclose(out);
}

// Bus slot at which each reset-to-reset stretch that sends `command` after its search began.
std::vector<std::int64_t> commandstretches(const nlohmann::json& document, const std::string& input,
                                           std::uint8_t command) {
  sim::testing::TestBus bus(document);
  sim::Bus& wire = bus.machine.port(1)->bus;
  std::vector<std::int64_t> starts;
  std::int64_t start = 0;
  int slots = 0;
  std::uint8_t sent = 0;
  // Listens to a fault-free run. The slot numbers it yields serve to place faults in later runs of
  // the same document and input, which go the same way up to the fault.
  wire.setlistener([&](const sim::Bus::Slot& slot) {
    if (slot.reset) {
      slots = 0;
      return;
    }
    // The slot being reported is already in the count, hence the - 1.
    if (slots == 0) start = wire.slotcount() - 1;
    // F0h and 64 ROM positions of three slots each, then the command byte.
    const int bit = slots++ - (8 + 3 * 64);
    if (bit < 0 || bit > 7) return;
    // Bits arrive lowest first, so each enters at the top and moves down; after eight slots the
    // first one is bit 0. 5Ah arrives as 0 1 0 1 1 0 1 0.
    sent = static_cast<std::uint8_t>((sent >> 1) | (slot.master ? 0x80 : 0));
    if (bit == 7 && sent == command) starts.push_back(start);
  });
  runvaultset(input);
  return starts;
}

TEST(Vaultset, AButtonAwayForAFewSlotsStoresNothingShifted) {
  // 48 different characters, and an ID and password of 8 each: with no padding and no repeats, a
  // shifted byte cannot pass for the right one.
  const std::string data = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuv";
  const std::string input = "newident password " + data + "\n";
  const auto document = subkeybus({firstrom});
  const auto writes = commandstretches(document, input, 0x5A);
  const auto stores = commandstretches(document, input, 0x99);
  // Fatal, since the first elements are used below.
  ASSERT_EQ(writes.size(), 1u);
  ASSERT_EQ(stores.size(), 1u);
  const nlohmann::json old = document["ports"][0]["devices"][0]["subkeys"][0];
  // From the new ID and password of 5Ah to the last data byte of 99h, which follows its
  // command, address, complement, ID and password.
  const std::int64_t first = writes[0] + 200 + 24 + 128, last = stores[0] + 200 + 24 + 128 + 8 * 48;
  // `first` skips 200 slots of search, 24 of command bytes and 128 for the old ID read and echoed,
  // which leads to the new ID. Steps of 7 share no factor with a byte's 8 slots, so the departures
  // fall on each bit position in turn.
  for (std::int64_t leave = first; leave < last; leave += 7) {
    auto faulted = document;
    // The button is back before the tool is done sending, so bits sent after the gap could land in
    // the wrong place if it still listened.
    faulted["ports"][0]["devices"][0]["faults"] = {{"leave_after", leave}, {"back_after", 5}};
    sim::testing::TestBus bus(faulted);
    runvaultset(input);
    const auto key = subkey0(bus, faulted, firstrom);
    if (key["id"] == old["id"]) {
      // The new ID never arrived whole: nothing of the answers is stored.
      EXPECT_EQ(key, old) << "away from slot " << leave;
      continue;
    }
    EXPECT_EQ(key["id"], hexof("newident", 8)) << "away from slot " << leave;
    // ID and password change together: a new ID beside the old password would be a half-done
    // write.
    EXPECT_EQ(key["password"], hexof("password", 8)) << "away from slot " << leave;
    // What arrived before the button left, then the erased rest.
    const std::string stored = key["data"];
    // Counts the leading bytes that match the data. With 3 of them, the other 45 have to read as
    // 90 zero digits; a shifted byte would end the count and then fail as not zero.
    std::size_t whole = 0;
    while (whole < 48 && stored.substr(2 * whole, 2) == hexof(data.substr(whole, 1), 1)) ++whole;
    EXPECT_EQ(stored.substr(2 * whole), std::string(2 * (48 - whole), '0')) << "away from slot " << leave;
  }
}

// --- typing on a terminal ---------------------------------------------------

class Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    // O_NOCTTY keeps the pair from becoming the controlling terminal, so a child in a process
    // group of its own can read it without being stopped by SIGTTIN.
    master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    // The slave cannot be opened before its master is unlocked.
    ASSERT_EQ(unlockpt(master), 0);
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    ASSERT_EQ(tcgetattr(slave, &initial), 0);
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, when either descriptor may still be -1.
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
  bool echoing() {
    termios now;
    // On Linux the master reports the settings of the slave, which are the ones the tool changes.
    tcgetattr(master, &now);
    return (now.c_lflag & ECHO) != 0;
  }
  // Waits up to five seconds for the echo setting to become `wanted`.
  bool waitecho(bool wanted) {
    for (int i = 0; i < 5000; ++i) {
      if (echoing() == wanted) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  void type(const std::string& line) { ASSERT_EQ(write(master, line.data(), line.size()), static_cast<ssize_t>(line.size())); }
  std::string screen() {
    std::string all;
    char buffer[512];
    pollfd ready{master, POLLIN, 0};
    // 100 ms of silence counts as the end. Reading also empties the terminal for the next round.
    while (poll(&ready, 1, 100) > 0) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      all.append(buffer, static_cast<std::size_t>(n));
    }
    return all;
  }
  int master = -1;
  int slave = -1;
  termios initial{};
};

TEST_F(Terminal, PasswordIsTypedWithoutEchoAndEchoComesBack) {
  const auto document = subkeybus({firstrom});
  sim::testing::TestBus bus(document);
  // A duplicate, so that fclose leaves `slave` open for tcgetattr and TearDown.
  std::FILE* in = fdopen(dup(slave), "r");
  std::FILE* out = std::tmpfile();
  int status = -1;
  std::thread tool([&] { status = vaultset::run(in, out, true); });
  type("visible\n");
  // The password may be typed only once echo is off, or the terminal would show it whatever the
  // tool does.
  const bool hidden = waitecho(false);
  type("hushhush\n");
  const bool back = waitecho(true);
  type("shown\n");
  tool.join();
  // Checked after the join: a fatal assertion that left the test with the thread still joinable
  // would end the whole process.
  EXPECT_TRUE(hidden);
  EXPECT_TRUE(back);
  EXPECT_EQ(status, 0);
  const std::string echoed = screen();
  EXPECT_NE(echoed.find("visible"), std::string::npos) << echoed;
  EXPECT_NE(echoed.find("shown"), std::string::npos) << echoed;
  // The two words found above show that echo is captured at all, which gives this absence its
  // meaning.
  EXPECT_EQ(echoed.find("hush"), std::string::npos) << echoed;
  termios after;
  tcgetattr(slave, &after);
  EXPECT_EQ(after.c_lflag, initial.c_lflag);
  EXPECT_EQ(subkey0(bus, document, firstrom)["password"], hexof("hushhush", 8));
  EXPECT_NE(text(out).find(readback("visible", "shown")), std::string::npos);
  std::fclose(in);
  std::fclose(out);
}

TEST_F(Terminal, SignalWhileThePasswordIsTypedRestoresEchoThenEndsTheProgram) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    // The rounds share one terminal, so a round that left echo off would falsify the next.
    ASSERT_TRUE(echoing());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child inherits ignored signals from whoever started the test; the default action is
      // needed here for SIGQUIT to kill.
      std::signal(SIGQUIT, SIG_DFL);
      const rlimit nocore{0, 0};
      setrlimit(RLIMIT_CORE, &nocore);  // SIGQUIT would leave a core file
      const auto document = subkeybus({firstrom});
  sim::testing::TestBus bus(document);
      std::FILE* in = fdopen(slave, "r");
      std::FILE* out = std::fopen("/dev/null", "w");
      vaultset::run(in, out, true);
      // _exit keeps the child from running the rest of the tests and from flushing output buffered
      // by the parent. Reaching it fails the round, since the parent expects a death by signal.
      _exit(0);
    }
    type("id\n");
    // Not fatal, so that the child is still killed and reaped when echo never goes off.
    EXPECT_TRUE(waitecho(false)) << signal;
    kill(child, signal);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Dying of the signal itself, and not of an exit code, is what tells a shell that the program
    // was interrupted.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal << " status " << status;
    EXPECT_TRUE(echoing()) << signal;
    screen();
  }
}

TEST_F(Terminal, CtrlZGivesEchoBackUntilTheJobGoesOn) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setpgid(0, 0);  // a job of its own, as a shell starts it, so that SIGTSTP stops it
    std::signal(SIGTSTP, SIG_DFL);
    const auto document = subkeybus({firstrom});
    sim::testing::TestBus bus(document);
    std::FILE* in = fdopen(slave, "r");
    std::FILE* out = std::fopen("/dev/null", "w");
    const int status = vaultset::run(in, out, true);
    // The button's memory exists only in the child, so the check is made here and a wrong password
    // reported as 98.
    _exit(subkey0(bus, document, firstrom)["password"] == hexof("hushhush", 8) ? status : 98);
  }
  // "hush" waits in the terminal without a newline while the settings change and the job stops. If
  // a change dropped pending input, the password would come out as "hush" and not "hushhush".
  type("id\nhush");
  ASSERT_TRUE(waitecho(false));
  kill(child, SIGTSTP);
  int status = 0;
  // Without WUNTRACED waitpid would wait for the child's end and not return at its stop.
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status)) << status;
  EXPECT_TRUE(echoing()) << "echo while the job is stopped";
  kill(child, SIGCONT);
  EXPECT_TRUE(waitecho(false)) << "the rest of the password hidden again";
  type("hush data\n");
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(echoing());
  termios after;
  tcgetattr(slave, &after);
  EXPECT_EQ(after.c_lflag, initial.c_lflag);
  screen();
}

TEST_F(Terminal, IgnoredSignalStaysIgnored) {
  // Signal actions belong to the process, so the tool's thread sees this one. It is set before the
  // thread starts, as a program run under nohup finds it.
  struct sigaction ignore {}, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGHUP, &ignore, &previous);
  const auto document = subkeybus({firstrom});
  sim::testing::TestBus bus(document);
  std::FILE* in = fdopen(dup(slave), "r");
  std::FILE* out = std::tmpfile();
  std::thread tool([&] { vaultset::run(in, out, true); });
  type("id\n");
  EXPECT_TRUE(waitecho(false));
  // With a handler installed that ends the program, this would take the whole test process down.
  raise(SIGHUP);
  struct sigaction during {};
  sigaction(SIGHUP, nullptr, &during);
  EXPECT_EQ(during.sa_handler, SIG_IGN);
  type("pw data\n");
  tool.join();
  EXPECT_TRUE(echoing());
  // Later tests in this process need SIGHUP as it was.
  sigaction(SIGHUP, &previous, nullptr);
  std::fclose(in);
  std::fclose(out);
}

}  // namespace
