// SPDX-License-Identifier: MIT
#include "console/testconsole.h"

#include <cstdio>
#include <cstdlib>

namespace console {

namespace {
// Key tests in a row that found nothing before a test counts as spinning.
constexpr long idlepolllimit = 1'000'000;
}

void TestConsole::presskeys(std::initializer_list<int> codes) {
  for (int c : codes) screen().keys().push(static_cast<std::uint8_t>(c));
}

void TestConsole::type(std::string_view text) {
  for (char c : text) screen().keys().push(static_cast<std::uint8_t>(c));
}

void TestConsole::pressextended(std::uint8_t scan) { presskeys({0, scan}); }

void TestConsole::pollkeys(bool wait) {
  if (finished_) {
    if (wait) screen().keys().push(0x1B);
    return;
  }
  if (!hungup() && idle_) idle_(*this);
  if (hungup() && model().keys().empty()) {
    if (++idlepolls_ > idlepolllimit) {
      std::fprintf(stderr, "test console: %ld keys read after the hang-up; the program does not end\n",
                   idlepolllimit);
      std::abort();
    }
    screen().keys().push(0x1B);  // as a hung-up terminal reads, at once and for ever
    return;
  }
  if (!model().keys().empty()) {
    idlepolls_ = 0;
    return;
  }
  if (wait) {
    std::fprintf(stderr, "test console: a key is read but none is scripted\n");
    std::abort();
  }
  if (++idlepolls_ > idlepolllimit) {
    std::fprintf(stderr, "test console: %ld key tests found no key; the script ran out\n",
                 idlepolllimit);
    std::abort();
  }
}

void TestConsole::delay(unsigned milliseconds) {
  speaker_.push_back("delay " + std::to_string(milliseconds));
}

void TestConsole::gettime(TimeOfDay& time) { time = time_; }

void TestConsole::outtext(std::string_view text) {
  stdout_.append(text);
  if (!finished_) screen().teletype(text);
}

}  // namespace console
