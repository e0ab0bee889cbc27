// SPDX-License-Identifier: MIT
#include "console/terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <linux/kd.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <vector>

#include "zebkit/buslink/types.h"
#include "console/cp437.h"
#include "keymap.h"

namespace console {

struct TerminalConsole::Curses {
  SCREEN* screen = nullptr;
  bool utf8 = false;
  bool colour = false;
  bool sixteen = false;    // bright colours of their own, not bold
  bool defaults = false;   // the terminal's own colours can be asked for (-1)
  bool vt = false;         // a Linux virtual console, which has the tone ioctl
};

namespace {

// What a signal handler needs to give the terminal back without calling into ncurses.
struct Restore {
  int infd = -1;
  int outfd = -1;
  termios shellmode{};
  bool hasshellmode = false;
  char sequence[256]{};
  std::size_t length = 0;
  volatile std::sig_atomic_t up = 0;
  volatile std::sig_atomic_t toneon = 0;
  volatile std::sig_atomic_t resume = 0;  // restored by a signal whose handler returned
};

Restore restore;
TerminalConsole* active = nullptr;

constexpr int caughtsignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int caughtcount = static_cast<int>(std::size(caughtsignals));
struct sigaction previous[caughtcount];
bool caught[caughtcount];


void giveback() {
  if (!restore.up) return;
  restore.up = 0;
  if (restore.toneon) {
    ioctl(restore.outfd, KIOCSOUND, 0);
    restore.toneon = 0;
  }
  if (restore.length > 0 && write(restore.outfd, restore.sequence, restore.length) < 0) {
    // Nothing more can be done for a terminal that takes no output.
  }
  if (restore.hasshellmode) tcsetattr(restore.infd, TCSANOW, &restore.shellmode);
}

void onsignal(int sig);

void catchsignal(int index) {
  struct sigaction mine{};
  mine.sa_handler = onsignal;
  sigemptyset(&mine.sa_mask);
  for (int s : caughtsignals) sigaddset(&mine.sa_mask, s);
  mine.sa_flags = SA_RESTART;
  sigaction(caughtsignals[index], &mine, nullptr);
}

// Restores the terminal, then lets the handler that was there before have the signal: the
// default ends the process, another handler (one that saves a file) runs as it would have.
void onsignal(int sig) {
  const int saved = errno;
  int index = 0;
  while (caughtsignals[index] != sig) ++index;
  if (restore.up) {
    giveback();
    restore.resume = 1;
  }
  sigaction(sig, &previous[index], nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  // The previous handler returned and the program goes on: keep catching.
  catchsignal(index);
  errno = saved;
}

// The screen is drawn cell by cell at addressed positions over a cleared screen.
bool canaddress() {
  for (const char* name : {"cup", "clear"}) {
    const char* cap = tigetstr(const_cast<char*>(name));
    if (cap == nullptr || cap == reinterpret_cast<const char*>(-1)) return false;
  }
  return true;
}

void atexitrestore() {
  if (active) active->finish();
}

void appendcap(const char* name) {
  const char* cap = tigetstr(const_cast<char*>(name));
  if (cap == nullptr || cap == reinterpret_cast<const char*>(-1)) return;
  const std::size_t n = std::strlen(cap);
  if (restore.length + n > sizeof restore.sequence) return;
  std::memcpy(restore.sequence + restore.length, cap, n);
  restore.length += n;
}

// PC colour numbers 0-7 in curses terms.
constexpr short pccolour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                               COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Line characters for a terminal whose character set is not Unicode.
chtype narrow(std::uint8_t code) {
  if (code >= 0x20 && code < 0x7F) return code;
  switch (code) {
    case 0xB3: case 0xBA: return ACS_VLINE;
    case 0xC4: case 0xCD: return ACS_HLINE;
    case 0xDA: case 0xC9: case 0xD5: case 0xD6: return ACS_ULCORNER;
    case 0xBF: case 0xBB: case 0xB7: case 0xB8: return ACS_URCORNER;
    case 0xC0: case 0xC8: case 0xD3: case 0xD4: return ACS_LLCORNER;
    case 0xD9: case 0xBC: case 0xBD: case 0xBE: return ACS_LRCORNER;
    case 0xC3: case 0xCC: case 0xC6: case 0xC7: return ACS_LTEE;
    case 0xB4: case 0xB9: case 0xB5: case 0xB6: return ACS_RTEE;
    case 0xC2: case 0xCB: case 0xD1: case 0xD2: return ACS_TTEE;
    case 0xC1: case 0xCA: case 0xCF: case 0xD0: return ACS_BTEE;
    case 0xC5: case 0xCE: case 0xD7: case 0xD8: return ACS_PLUS;
    case 0xB0: case 0xB1: case 0xB2: return ACS_CKBOARD;
    case 0xDB: return ACS_BLOCK;
    case 0x18: return ACS_UARROW;
    case 0x19: return ACS_DARROW;
    case 0x1A: return ACS_RARROW;
    case 0x1B: return ACS_LARROW;
    case 0xF8: return ACS_DEGREE;
    case 0xF1: return ACS_PLMINUS;
    case 0x07: case 0xF9: case 0xFA: return ACS_BULLET;
    case 0x04: return ACS_DIAMOND;
    case 0xF2: return ACS_GEQUAL;
    case 0xF3: return ACS_LEQUAL;
    case 0xE3: return ACS_PI;
    case 0x9C: return ACS_STERLING;
    case 0x00: case 0xFF: return ' ';
    default: return '?';
  }
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// ncurses drops the block it sets up a terminal in before newterm and never frees it. The
// sanitizer's runtime looks the hook up by name, so it stays visible whatever the build hides.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:new_prescr\n";
}
#endif

TerminalConsole::TerminalConsole(const TerminalOptions& options)
    : options_(options), curses_(std::make_unique<Curses>()) {}

buslink::Opened<std::unique_ptr<TerminalConsole>> TerminalConsole::open(const TerminalOptions& options) {
  using Result = buslink::Opened<std::unique_ptr<TerminalConsole>>;
  if (active) {
    return Result::refused("a terminal console is already open");
  }
  const int infd = fileno(options.input);
  const int outfd = fileno(options.output);
  if (!isatty(outfd)) {
    return Result::refused("standard output is not a terminal (needs one of at least 80 x 25)");
  }
  if (!isatty(infd)) {
    return Result::refused("standard input is not a terminal");
  }
  auto toosmall = [](int cols, int rows) {
    return Result::refused("the terminal is " + std::to_string(cols) + " x " + std::to_string(rows) +
                           "; it needs at least 80 x 25");
  };
  winsize size{};
  if (ioctl(outfd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0 &&
      (size.ws_col < screencolumns || size.ws_row < screenrows)) {
    return toosmall(size.ws_col, size.ws_row);
  }

  std::unique_ptr<TerminalConsole> console(new TerminalConsole(options));
  Curses& curses = *console->curses_;
  restore.infd = infd;
  restore.outfd = outfd;
  restore.hasshellmode = tcgetattr(infd, &restore.shellmode) == 0;
  restore.length = 0;
  restore.resume = 0;

  // Ours go in first: ncurses then leaves SIGINT and SIGTERM alone (its own would _exit).
  for (int i = 0; i < caughtcount; ++i) {
    sigaction(caughtsignals[i], nullptr, &previous[i]);
    // A signal ignored at start stays ignored, as nohup wants.
    caught[i] = previous[i].sa_handler != SIG_IGN;
    if (caught[i]) catchsignal(i);
  }
  active = console.get();

  std::setlocale(LC_CTYPE, "");
  curses.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  curses.screen = newterm(nullptr, options.output, options.input);
  if (curses.screen == nullptr) {
    const char* term = std::getenv("TERM");
    // The console's destructor, on the way out, puts the signals back.
    return Result::refused(term == nullptr || *term == '\0' ? std::string("TERM is not set")
                                                             : "unknown terminal type \"" + std::string(term) + "\"");
  }
  set_term(curses.screen);
  restore.up = 1;
  if (!canaddress()) {
    const std::string name = termname();
    endwin();
    restore.up = 0;
    console->finished_ = true;
    return Result::refused("terminal type \"" + name + "\" cannot place the cursor or clear the screen");
  }
  int rows, cols;
  getmaxyx(stdscr, rows, cols);
  if (cols < screencolumns || rows < screenrows) {
    endwin();
    restore.up = 0;
    console->finished_ = true;
    return toosmall(cols, rows);
  }
  cbreak();  // Ctrl-C stays an interrupt, as in any Linux program
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  set_escdelay(options.escdelayms);
  if (has_colors()) {
    start_color();
    curses.colour = true;
    curses.defaults = use_default_colors() == OK;
    curses.sixteen = COLORS >= 16;
  }
  curs_set(1);
  def_prog_mode();
  int kbtype = 0;
  curses.vt = ioctl(outfd, KDGKBTYPE, &kbtype) == 0;

  for (const char* cap : {"sgr0", "cnorm", "rmkx", "rmcup"}) appendcap(cap);
  static bool registered = false;
  if (!registered) {
    registered = std::atexit(atexitrestore) == 0;
  }
  console->present();
  return Result(std::move(console));
}

TerminalConsole::~TerminalConsole() {
  if (curses_->screen != nullptr) {
    finish();
    delscreen(curses_->screen);
  }
  restore.up = 0;
  struct sigaction current{};
  for (int i = 0; i < caughtcount; ++i) {
    if (!caught[i]) continue;
    // Leave a handler alone that someone installed over ours.
    sigaction(caughtsignals[i], nullptr, &current);
    if (current.sa_handler == onsignal) sigaction(caughtsignals[i], &previous[i], nullptr);
    caught[i] = false;
  }
  if (active == this) active = nullptr;
}

void TerminalConsole::finish() {
  if (finished_) return;
  if (curses_->screen != nullptr) present();
  finished_ = true;
  if (curses_->screen == nullptr) return;
  silence();
  if (restore.up) endwin();
  restore.up = 0;
  std::fflush(options_.output);
}

void TerminalConsole::drawcell(int column, int row, const Cell& cell) {
  const int fg = cell.attribute & 0x0F;
  const int bg = (cell.attribute >> 4) & 0x07;
  const bool ownfg = cell.own & ownforeground;
  const bool ownbg = cell.own & ownbackground;
  attr_t attrs = A_NORMAL;
  int pair = 0;
  if (curses_->colour) {
    int cf = ownfg ? -1 : pccolour[fg & 7];
    if (!ownfg && fg >= 8) {
      if (curses_->sixteen) {
        cf += 8;
      } else {
        attrs |= A_BOLD;
      }
    }
    int cb = ownbg ? -1 : pccolour[bg];
    if (!curses_->defaults) {
      if (cf < 0) cf = COLOR_WHITE;
      if (cb < 0) cb = COLOR_BLACK;
    }
    pair = alloc_pair(cf, cb);
    if (pair < 0) pair = 0;
  } else {
    // As on a monochrome adapter: light grey behind is reverse video, bright is bold.
    if (!ownbg && bg == 7) attrs |= A_REVERSE;
    if (!ownfg && fg >= 8) attrs |= A_BOLD;
  }
  if (curses_->utf8) {
    const wchar_t glyph[2] = {static_cast<wchar_t>(cp437unicode(cell.code)), L'\0'};
    cchar_t wide;
    setcchar(&wide, glyph, attrs, 0, &pair);
    mvwadd_wch(stdscr, row - 1, column - 1, &wide);
  } else {
    mvwaddch(stdscr, row - 1, column - 1,
             narrow(cell.code) | attrs | static_cast<chtype>(COLOR_PAIR(pair)));
  }
  ++cellsdrawn_;
}

void TerminalConsole::present() {
  if (finished_ || curses_->screen == nullptr) return;
  if (restore.resume) {
    // A signal gave the terminal back and the program went on: take it again.
    restore.resume = 0;
    endwin();
    restore.up = 1;
    clearok(curscr, TRUE);
    shownvalid_ = false;
  }
  if (toosmall_) return;
  for (int r = 1; r <= screenrows; ++r) {
    for (int c = 1; c <= screencolumns; ++c) {
      const Cell& cell = model().cell(c, r);
      Cell& shown = shown_[r - 1][c - 1];
      if (shownvalid_ && shown == cell) continue;
      drawcell(c, r, cell);
      shown = cell;
    }
  }
  shownvalid_ = true;
  for (; pendingbells_ > 0; --pendingbells_) beep();
  const int column = std::min(std::max(model().cursorcolumn(), 1), screencolumns);
  const int row = std::min(std::max(model().cursorrow(), 1), screenrows);
  wmove(stdscr, row - 1, column - 1);
  wrefresh(stdscr);
}

void TerminalConsole::checksize() {
  int rows, cols;
  getmaxyx(stdscr, rows, cols);
  if (cols < screencolumns || rows < screenrows) {
    toosmall_ = true;
    werase(stdscr);
    const std::string line1 = "terminal too small: " + std::to_string(cols) + " x " +
                              std::to_string(rows);
    mvwaddnstr(stdscr, 0, 0, line1.c_str(), cols);
    if (rows > 1) mvwaddnstr(stdscr, 1, 0, "needs at least 80 x 25", cols);
    wrefresh(stdscr);
    return;
  }
  toosmall_ = false;
  werase(stdscr);
  clearok(curscr, TRUE);
  shownvalid_ = false;
  present();
}

void TerminalConsole::readburst() {
  std::vector<TermInput> burst;
  wtimeout(stdscr, 0);  // whatever is readable now: the waiting is done before
  for (;;) {
    TermInput in;
    if (curses_->utf8) {
      wint_t c;
      const int got = wget_wch(stdscr, &c);
      if (got == ERR) break;
      in = {got == KEY_CODE_YES, static_cast<std::uint32_t>(c)};
    } else {
      // Bytes as they come: in an 8-bit locale a byte above 7Fh may be a meta key, which
      // a multibyte reading would not pass on.
      const int c = wgetch(stdscr);
      if (c == ERR) break;
      in = {c >= KEY_MIN, static_cast<std::uint32_t>(c)};
    }
    if (in.keycode && in.value == KEY_RESIZE) {
      checksize();
    } else {
      burst.push_back(in);
    }
  }
  // In UTF-8 a character above 7Fh is a letter typed, never a meta key.
  KeyQueue decoded;
  decodeinput(burst, decoded, options_.metahighbit && !curses_->utf8);
  bool extended = false;
  while (!decoded.empty()) {
    const std::uint8_t code = decoded.pop();
    // Keys typed at the notice would act on a screen nobody sees; Esc still ends the program.
    if (!toosmall_ || (code == 0x1B && !extended)) screen().keys().push(code);
    extended = !extended && code == 0;
  }
}

// Waits up to `timeoutms` (-1: for ever) for input; true when the terminal hung up.
// A hung-up terminal reads nothing, at once and for ever, and a blocking read on it spins
// inside curses; so the waiting is done here, never in curses.
bool TerminalConsole::hungupwaiting(int timeoutms) {
  pollfd input{restore.infd, POLLIN, 0};
  return poll(&input, 1, timeoutms) == 1 && (input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void TerminalConsole::pollkeys(bool wait) {
  if (finished_) {
    if (wait) screen().keys().push(0x1B);
    return;
  }
  present();
  for (;;) {
    if (!hungup() && hungupwaiting(wait ? -1 : options_.keywaitms)) sethungup();
    if (hungup()) {
      // The key that ends the program: SIGHUP may be ignored, as under nohup.
      screen().keys().push(0x1B);
      return;
    }
    readburst();  // also takes a resize, which ends the wait above early
    if (!wait || !screen().keys().empty()) return;
  }
}

void TerminalConsole::delay(unsigned milliseconds) {
  present();
  timespec until;
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_sec += milliseconds / 1000;
  until.tv_nsec += static_cast<long>(milliseconds % 1000) * 1'000'000L;
  if (until.tv_nsec >= 1'000'000'000L) {
    until.tv_nsec -= 1'000'000'000L;
    ++until.tv_sec;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

void TerminalConsole::gettime(TimeOfDay& time) {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  time.hour = static_cast<std::uint8_t>(local.tm_hour);
  time.minute = static_cast<std::uint8_t>(local.tm_min);
  time.second = static_cast<std::uint8_t>(local.tm_sec);
  time.hundredths = static_cast<std::uint8_t>(now.tv_nsec / 10'000'000L);
}

void TerminalConsole::outtext(std::string_view text) {
  if (!finished_) {
    screen().teletype(text);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), options_.output);
  std::fflush(options_.output);
}

void TerminalConsole::bell() { ++pendingbells_; }

void TerminalConsole::tone(unsigned hertz) {
  if (!curses_->vt || finished_) return;
  const unsigned divisor = std::max(static_cast<unsigned>(buslink::timerinputhz) / hertz, 1u);
  if (ioctl(restore.outfd, KIOCSOUND, static_cast<int>(divisor)) == 0) restore.toneon = 1;
}

void TerminalConsole::silence() {
  if (!restore.toneon) return;
  ioctl(restore.outfd, KIOCSOUND, 0);
  restore.toneon = 0;
}

}  // namespace console
