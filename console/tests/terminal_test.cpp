// SPDX-License-Identifier: MIT
// The terminal backend on a pseudo-terminal that the test plays the user's terminal on.
#include "console/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

namespace console {
namespace {

// xterm's alternate screen, which its terminal description uses to take the screen and give it back.
constexpr std::string_view entered = "\x1b[?1049h";
// Tests compare the offset of this sequence with offsets of drawn text to tell what was written
// before the screen was given back and what after.
constexpr std::string_view left = "\x1b[?1049l";

// Holds both ends of a pseudo-terminal: the console opens the slave, the test types and watches on
// the master. options() lends the streams and the destructor closes them, so a Pty is declared
// before its console and is destroyed after it.
class Pty {
 public:
  explicit Pty(int cols = 80, int rows = 25) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(cols);
    size.ws_row = static_cast<unsigned short>(rows);
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) std::abort();
    // Without O_NONBLOCK the read loop in drain() would block once the output is used up, instead
    // of ending on -1.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    // Each stream gets its own duplicate, so fclose in the destructor leaves slave_ open for
    // echoing() and for its own close.
    in_ = fdopen(dup(slave_), "r");
    out_ = fdopen(dup(slave_), "w");
  }
  ~Pty() {
    std::fclose(in_);
    std::fclose(out_);
    close(slave_);
    if (master_ >= 0) close(master_);
  }
  TerminalOptions options() const {
    TerminalOptions o;
    o.input = in_;
    o.output = out_;
    return o;
  }
  // Everything the program has written so far.
  std::string& drain() {
    // After hangup() there is nothing to read from, but what was collected earlier is still
    // returned.
    if (master_ < 0) return seen_;
    char buffer[4096];
    // Output is appended and never cleared, so offsets found in an earlier call stay valid. The
    // returned reference is to this same buffer and sees what later calls add.
    for (ssize_t n; (n = read(master_, buffer, sizeof buffer)) > 0;) seen_.append(buffer, n);
    return seen_;
  }
  void send(std::string_view bytes) {
    if (write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      std::abort();
    }
  }
  // openpty does not make this the controlling terminal of the test process, so the tests raise
  // SIGWINCH themselves after a resize.
  void resize(int cols, int rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(cols);
    size.ws_row = static_cast<unsigned short>(rows);
    ioctl(master_, TIOCSWINSZ, &size);
  }
  // Closing the master hangs up the line for the slave. The -1 keeps drain() from reading a closed
  // descriptor and the destructor from closing it twice.
  void hangup() {
    close(master_);
    master_ = -1;
  }
  // A new pseudo-terminal starts with echo and line mode on, so true means the settings were given
  // back or never changed. If tcgetattr fails, the zeroed struct yields false.
  bool echoing() const {
    termios t{};
    tcgetattr(slave_, &t);
    return (t.c_lflag & ECHO) && (t.c_lflag & ICANON);
  }

 private:
  int master_ = -1, slave_ = -1;
  std::FILE* in_ = nullptr;
  std::FILE* out_ = nullptr;
  std::string seen_;
};

class Terminal : public testing::Test {
 protected:
  // The environment belongs to the whole process. Tests that override a variable do so before
  // opening the console and leave it changed; this resets it for the next test.
  void SetUp() override {
    setenv("TERM", "xterm", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
  }
  // Returns null after a non-fatal failure, because ASSERT macros cannot be used in a function
  // that returns a value. Callers therefore assert on the result before using it.
  std::unique_ptr<TerminalConsole> open(Pty& pty) {
    auto con = TerminalConsole::open(pty.options());
    EXPECT_TRUE(con) << con.reason();
    return con ? con.take() : nullptr;
  }
};

// codes lists what successive getch calls must return: two for an extended key, as 0 then 0x48 for
// Up, and none for a key without a code.
struct SentKey {
  const char* name;
  std::string bytes;
  std::vector<int> codes;
};

// What xterm sends with its keypad in application mode, as the terminal console puts it.
const std::vector<SentKey> sentkeys = {
    {"Up", "\x1bOA", {0, 0x48}},
    {"Down", "\x1bOB", {0, 0x50}},
    {"Left", "\x1bOD", {0, 0x4B}},
    {"Right", "\x1bOC", {0, 0x4D}},
    {"PageUp", "\x1b[5~", {0, 0x49}},
    {"PageDown", "\x1b[6~", {0, 0x51}},
    {"F1", "\x1bOP", {0, 0x3B}},
    {"F10", "\x1b[21~", {0, 0x44}},
    {"Home", "\x1bOH", {0, 0x47}},
    {"End", "\x1bOF", {0, 0x4F}},
    {"Insert", "\x1b[2~", {0, 0x52}},
    {"Delete", "\x1b[3~", {0, 0x53}},
    {"AltT", "\x1bt", {0, 0x14}},
    {"LetterWithAccentIsItsCodePageByte", "\xc3\xb4", {0x93}},
    {"LetterWithAcuteIsItsCodePageByte", "\xc3\xa9", {0x82}},
    {"LetterTheCodePageLacksHasNoCode", "\xc3\xb5", {}},
    {"BackspaceDel", "\x7f", {0x08}},
    {"BackspaceCtrlH", "\x08", {0x08}},
    {"Enter", "\r", {0x0D}},
    {"CtrlJ", "\n", {0x0A}},
    {"LoneEsc", "\x1b", {0x1B}},
    {"Letter", "a", {'a'}},
    {"CodePageLetter", "\xc3\xbc", {0x81}},
    {"CtrlUpHasNoPcCode", "\x1b[1;5A", {}},
};

TEST_F(Terminal, KeysBecomePcCodes) {
  Pty pty;
  auto con = open(pty);
  ASSERT_TRUE(con);
  for (const SentKey& k : sentkeys) {
    SCOPED_TRACE(k.name);
    pty.send(k.bytes);
    std::vector<int> got;
    // A key without codes makes no call here; the 'z' below then proves that its bytes were
    // swallowed. For CtrlUpHasNoPcCode, got stays empty and the next getch must already give 'z'.
    for (std::size_t i = 0; i < k.codes.size(); ++i) got.push_back(con->getch());
    EXPECT_EQ(got, k.codes);
    // Sent only after the key was read: following the lone Esc directly, it would look like an Alt
    // key, as "\x1bt" does for AltT.
    pty.send("z");  // and nothing left over in front of the next key
    EXPECT_EQ(con->getch(), 'z');
    EXPECT_FALSE(con->kbhit());
  }
}

TEST_F(Terminal, MetaAsTheEighthBitOnlyInAnEightBitLocale) {
  setenv("LC_ALL", "C", 1);
  Pty pty;
  auto con = open(pty);
  ASSERT_TRUE(con);
  // 0xF4 is 0x74, the letter t, with the eighth bit set, so it must read as the AltT pair 0, 0x14.
  // In UTF-8 it would be the start of a longer sequence.
  pty.send("\xf4");
  EXPECT_EQ(con->getch(), 0);
  EXPECT_EQ(con->getch(), 0x14);
}

TEST_F(Terminal, RefusesWhatIsNotATerminal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The stream takes over the write end, so fclose closes it and just the read end is closed by
  // hand.
  std::FILE* out = fdopen(fds[1], "w");
  TerminalOptions o;
  o.output = out;
  const auto refused = TerminalConsole::open(o);
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.reason(), "standard output is not a terminal (needs one of at least 80 x 25)");
  std::fclose(out);
  close(fds[0]);
}

TEST_F(Terminal, RefusesATerminalSmallerThanTheScreen) {
  // Each size misses the minimum by one, first in columns and then in rows. The Pty default of 80
  // x 25 is the smallest that fits.
  for (auto [cols, rows] : {std::pair{79, 25}, std::pair{80, 24}}) {
    Pty pty(cols, rows);
    const auto refused = TerminalConsole::open(pty.options());
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.reason(), "the terminal is " + std::to_string(cols) + " x " + std::to_string(rows) +
                         "; it needs at least 80 x 25");
    EXPECT_TRUE(pty.echoing());
  }
}

TEST_F(Terminal, RefusesAnUnknownTerminalType) {
  setenv("TERM", "no-such-terminal", 1);
  Pty pty;
  const auto refused = TerminalConsole::open(pty.options());
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.reason(), "unknown terminal type \"no-such-terminal\"");
  EXPECT_TRUE(pty.echoing());
}

TEST_F(Terminal, RefusesATerminalThatCannotPlaceTheCursor) {
  // Unlike the unknown type above, this one has a terminal description, but one without cursor
  // addressing.
  setenv("TERM", "dumb", 1);
  Pty pty;
  const auto refused = TerminalConsole::open(pty.options());
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.reason(), "terminal type \"dumb\" cannot place the cursor or clear the screen");
  EXPECT_TRUE(pty.echoing());
}

TEST_F(Terminal, DrawsGlyphsAndGivesTheTerminalBack) {
  Pty pty;
  auto con = open(pty);
  ASSERT_TRUE(con);
  EXPECT_FALSE(pty.echoing());
  con->textcolor(14);
  con->textbackground(1);
  con->cputs("\xDA\xC4\xBF");
  con->present();
  std::string& seen = pty.drain();
  EXPECT_NE(seen.find(entered), std::string::npos);
  EXPECT_NE(seen.find("┌─┐"), std::string::npos);
  con->printout("trace\n");  // shows on the screen, not after it
  con->finish();
  con->printout("bye\n");
  pty.drain();
  EXPECT_TRUE(pty.echoing());
  // Searched from the end to find the last hand-back; the trace line must come before it and the
  // farewell after it.
  const std::size_t back = seen.rfind(left);
  ASSERT_NE(back, std::string::npos);
  EXPECT_LT(seen.find("trace"), back);
  // The terminal's output processing turns "\n" into "\r\n", so "bye" and its line end are 5 bytes
  // and nothing may follow them.
  EXPECT_EQ(seen.find("bye"), seen.size() - 5);
  EXPECT_GT(seen.find("bye"), back);
}

TEST_F(Terminal, DrawsOnlyWhatChanged) {
  Pty pty;
  auto con = open(pty);
  ASSERT_TRUE(con);
  // Opening has already drawn the full screen once, 2000 cells.
  EXPECT_EQ(con->cellsdrawn(), 80 * 25);
  pty.drain();
  const std::size_t before = pty.drain().size();
  con->gotoxy(40, 12);
  con->cputs("x");
  con->present();
  // The second call finds nothing changed and must add no cell: the count goes from 2000 to 2001,
  // not 2002.
  con->present();
  EXPECT_EQ(con->cellsdrawn(), 80 * 25 + 1);
  // Room for a cursor move and one character, far too little for a redraw.
  EXPECT_LT(pty.drain().size() - before, 32u);
}

TEST_F(Terminal, TooSmallSaysSoUntilItFits) {
  Pty pty;
  auto con = open(pty);
  ASSERT_TRUE(con);
  con->cputs("kept");
  pty.resize(60, 20);
  raise(SIGWINCH);
  // The resize is expected to take effect in this call, which must not report the signal as a key.
  EXPECT_FALSE(con->kbhit());
  EXPECT_TRUE(con->toosmall());
  EXPECT_NE(pty.drain().find("terminal too small: 60 x 20"), std::string::npos);
  // Keys typed at the notice do nothing, Esc excepted.
  pty.send("a\r\x1bOA");
  pty.send("\x1b");
  EXPECT_EQ(con->getch(), 0x1B);
  EXPECT_FALSE(con->kbhit());
  const long drawn = con->cellsdrawn();
  pty.resize(80, 25);
  raise(SIGWINCH);
  EXPECT_FALSE(con->kbhit());
  EXPECT_FALSE(con->toosmall());
  // Growing back must redraw the full 2000 cells, because the notice has replaced what was on the
  // screen.
  EXPECT_EQ(con->cellsdrawn(), drawn + 80 * 25);
  EXPECT_NE(pty.drain().find("kept"), std::string::npos);
}

TEST_F(Terminal, HungUpTerminalReadsAsEsc) {
  Pty pty;
  auto con = open(pty);
  ASSERT_TRUE(con);
  pty.hangup();
  // Reported as a waiting key, so a program that polls before it reads also learns of the hangup.
  EXPECT_TRUE(con->kbhit());
  EXPECT_EQ(con->getch(), 0x1B);
  EXPECT_EQ(con->getch(), 0x1B);  // and never hangs
}

TEST_F(Terminal, LinesWithoutUnicodeUseTheTerminalsLineCharacters) {
  setenv("LC_ALL", "C", 1);
  Pty pty;
  auto con = open(pty);
  ASSERT_TRUE(con);
  pty.drain();
  con->cputs("\xB3\xC4\xDA?");
  con->present();
  // xterm's line drawing set: x vertical, q horizontal, l top-left corner.
  const std::string& seen = pty.drain();
  const std::size_t lineset = seen.find("\x1b(0");
  ASSERT_NE(lineset, std::string::npos);
  // The three line characters share one switch into the set, and the switch back comes before the
  // question mark, which would otherwise be read as part of the set.
  EXPECT_NE(seen.find("xql\x1b(B?", lineset), std::string::npos);
}

// Ends a child that has the terminal in one of the ways a program can end.
enum class Ending { exits, sigint, sigterm, sighup, sigquit };

// A signal handler receives just the signal number, so the child passes it the pipe through this
// global.
int pipefd = -1;
// Restores the default action and raises the signal again, so the process still dies of it and the
// parent sees that signal in the wait status. It calls write and _exit, which are allowed in a
// handler.
void savingfile(int sig) {
  if (write(pipefd, "saved\n", 6) < 0) _exit(98);
  signal(sig, SIG_DFL);
  raise(sig);
}

struct EndingCase {
  const char* name;
  Ending ending;
  int sig;
};

class TerminalEnding : public Terminal, public testing::WithParamInterface<EndingCase> {};

TEST_P(TerminalEnding, GivesTheTerminalBackAndLetsOtherHandlersRun) {
  const EndingCase& c = GetParam();
  Pty pty;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    pipefd = fds[1];
    const rlimit nocore{0, 0};
    setrlimit(RLIMIT_CORE, &nocore);  // SIGQUIT would leave a core file
    if (c.sig != 0) signal(c.sig, savingfile);  // e.g. the bus file's saver, set up first
    auto opened = TerminalConsole::open(pty.options());
    // The exit codes tell failures apart: 99 for a refused terminal, 98 for a failed write to the
    // pipe, 97 for a signal that did not end the child.
    if (!opened) _exit(99);
    const auto con = opened.take();
    con->cputs("drawn");
    con->present();
    // std::exit does not destroy locals, so con's destructor does not run here and the terminal
    // must be given back by other means.
    if (c.ending == Ending::exits) std::exit(3);
    raise(c.sig);
    _exit(97);
  }
  // With the parent's copy closed, the read below meets end of file if a dead child wrote nothing,
  // instead of blocking.
  close(fds[1]);
  int status = 0;
  // Draining while waiting matters: a child whose output filled the pseudo-terminal's buffer would
  // block in write and not end. The limit is 10000 rounds of at least 1 ms, about 10 seconds.
  for (int waited = 0; waitpid(child, &status, WNOHANG) == 0 && waited < 10000; ++waited) {
    pty.drain();
    usleep(1000);
  }
  const std::string& seen = pty.drain();
  if (c.sig == 0) {
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
  } else {
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), c.sig);
    char buffer[16] = {};
    // Exactly 6 bytes means the handler ran once; twice would give 12.
    EXPECT_EQ(read(fds[0], buffer, sizeof buffer), 6);
    EXPECT_STREQ(buffer, "saved\n");
  }
  close(fds[0]);
  EXPECT_TRUE(pty.echoing());
  const std::size_t drawn = seen.find("drawn");
  ASSERT_NE(drawn, std::string::npos);
  EXPECT_NE(seen.find(left, drawn), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Terminal, TerminalEnding,
                         testing::Values(EndingCase{"Exit", Ending::exits, 0},
                                         EndingCase{"Sigint", Ending::sigint, SIGINT},
                                         EndingCase{"Sigterm", Ending::sigterm, SIGTERM},
                                         EndingCase{"Sighup", Ending::sighup, SIGHUP},
                                         EndingCase{"Sigquit", Ending::sigquit, SIGQUIT}),
                         [](const testing::TestParamInfo<EndingCase>& info) {
                           return std::string(info.param.name);
                         });

int handled = 0;
// Unlike savingfile, it returns and lets the program go on, so the console must be able to take
// the screen back.
void returning(int) { ++handled; }

TEST_F(Terminal, TakesTheScreenAgainWhenAHandlerReturns) {
  Pty pty;
  signal(SIGTERM, returning);
  {
    auto con = open(pty);
    ASSERT_TRUE(con);
    pty.drain();
    raise(SIGTERM);
    EXPECT_EQ(handled, 1);
    EXPECT_TRUE(pty.echoing());
    con->cputs("again");
    con->present();
    EXPECT_FALSE(pty.echoing());
    const std::string& seen = pty.drain();
    const std::size_t again = seen.find("again");
    ASSERT_NE(again, std::string::npos);
    // The buffer also holds the sequence from opening, hence rfind. The expected order is entered
    // at opening, left at the signal, entered at present(), then the text.
    EXPECT_LT(seen.find(left), seen.rfind(entered));
    EXPECT_LT(seen.rfind(entered), again);
    raise(SIGTERM);  // still caught
    EXPECT_EQ(handled, 2);
    EXPECT_TRUE(pty.echoing());
  }
  // The console was destroyed at the end of the block above, so this reads the handler that its
  // destructor left in place.
  struct sigaction now{};
  sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, returning);  // put back as it was
  signal(SIGTERM, SIG_DFL);
}

}  // namespace
}  // namespace console
