// SPDX-License-Identifier: MIT
// The console for tests: the screen model with scripted keys, a recorded speaker, a time of
// day that stays where it is set, and standard output kept as text.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"

namespace console {

class TestConsole final : public Console {
 public:
  // Key codes as the keyboard delivers them.
  void presskeys(std::initializer_list<int> codes);
  // Each character as its key.
  void type(std::string_view text);
  // An extended key: 0, then the scan code.
  void pressextended(std::uint8_t scan);
  int queuedkeys() const { return model().keys().size(); }

  // Called whenever a key is wanted and none is queued: a test can press keys or move the
  // clock there. A key read with none left after it is a test error and aborts; so does a
  // key test that keeps finding nothing, so that a test cannot spin for ever.
  void whenidle(std::function<void(TestConsole&)> idle) { idle_ = std::move(idle); }

  void settime(const TimeOfDay& time) { time_ = time; }
  // The terminal goes away: every key from now on reads Esc. A program still reading keys
  // long after that aborts the test.
  void hangup() { sethungup(); }

  // "tone 440", "off", "bell", "delay 100", in the order they happened.
  const std::vector<std::string>& speaker() const { return speaker_; }
  // Everything written to standard output, before and after finish.
  const std::string& standardoutput() const { return stdout_; }
  bool finished() const { return finished_; }
  std::string dump(bool attributes = false) const { return model().dump(attributes); }

  void delay(unsigned milliseconds) override;
  void gettime(TimeOfDay& time) override;
  void outtext(std::string_view text) override;
  void finish() override { finished_ = true; }

 protected:
  void pollkeys(bool wait) override;
  void bell() override { speaker_.push_back("bell"); }
  void tone(unsigned hertz) override { speaker_.push_back("tone " + std::to_string(hertz)); }
  void silence() override { speaker_.push_back("off"); }

 private:
  std::function<void(TestConsole&)> idle_;
  TimeOfDay time_{};
  std::vector<std::string> speaker_;
  std::string stdout_;
  bool finished_ = false;
  long idlepolls_ = 0;
};

}  // namespace console
