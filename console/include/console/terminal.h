// SPDX-License-Identifier: MIT
// The console drawn into a real terminal with ncurses (wide characters).
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "boundary/opened.h"
#include "console/console.h"

namespace console {

struct TerminalOptions {
  // How long kbhit waits for input when no key is queued, so that a polling loop idles.
  int keywaitms = 10;
  // How long an Esc waits for the rest of a key's sequence before it counts alone.
  int escdelayms = 25;
  // Take a character 80h above a letter as that Alt letter (terminals sending meta as bit 8);
  // in an 8-bit locale only, since in UTF-8 such a character is a letter typed.
  bool metahighbit = true;
  // The terminal's streams; a test passes a pseudo-terminal.
  std::FILE* input = stdin;
  std::FILE* output = stdout;
};

class TerminalConsole final : public Console {
 public:
  // The terminal taken over. Refused for a stream that is not a terminal, one smaller than
  // 80 x 25, an unknown terminal type or one that cannot place the cursor, or another
  // terminal console already open; the terminal is then left as it was.
  static buslink::Opened<std::unique_ptr<TerminalConsole>> open(const TerminalOptions& options);
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  void delay(unsigned milliseconds) override;
  void gettime(TimeOfDay& time) override;
  void outtext(std::string_view text) override;
  void finish() override;

  // Draws what changed since the last time; the waits (keys, delay) do this themselves.
  void present();
  // True while the terminal is smaller than the screen and shows only a notice.
  bool toosmall() const { return toosmall_; }
  // Terminal cells drawn so far, to show that only changes are drawn.
  long cellsdrawn() const { return cellsdrawn_; }

 protected:
  void pollkeys(bool wait) override;
  void bell() override;
  void tone(unsigned hertz) override;
  void silence() override;

 private:
  struct Curses;
  explicit TerminalConsole(const TerminalOptions& options);
  void readburst();
  void checksize();
  void drawcell(int column, int row, const Cell& cell);

  TerminalOptions options_;
  std::unique_ptr<Curses> curses_;
  std::array<std::array<Cell, screencolumns>, screenrows> shown_{};
  bool shownvalid_ = false;
  bool toosmall_ = false;
  bool hungupwaiting(int timeoutms);
  bool finished_ = false;
  int pendingbells_ = 0;
  long cellsdrawn_ = 0;
};

}  // namespace console
