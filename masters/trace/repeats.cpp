// SPDX-License-Identifier: MIT
#include "trace/repeats.h"

#include <algorithm>

namespace trace {

// Passes lines on until the last one to four repeat those just before them, then holds further
// repeats back and counts the whole passes; a line that breaks the pattern, or flush at the end,
// brings the count out. The eight recent lines make two blocks of four, the longest repeat looked
// for.
void RepeatFilter::write(const std::string& text) {
  out_(text);
  recent_.push_back(text);
  if (recent_.size() > 8) recent_.erase(recent_.begin());
}

void RepeatFilter::line(const std::string& text) {
  if (!block_.empty()) {
    if (text == block_[at_]) {
      if (++at_ == block_.size()) {
        at_ = 0;
        ++repeats_;
      }
      return;
    }
    flush();
  }
  write(text);
  for (std::size_t size = 1; size <= 4 && 2 * size <= recent_.size(); ++size) {
    const auto end = recent_.end();
    if (std::equal(end - static_cast<std::ptrdiff_t>(size), end, end - static_cast<std::ptrdiff_t>(2 * size))) {
      block_.assign(end - static_cast<std::ptrdiff_t>(size), end);
      at_ = 0;
      repeats_ = 0;
      return;
    }
  }
}

void RepeatFilter::flush() {
  if (block_.empty()) return;
  const std::vector<std::string> block = std::move(block_);
  block_.clear();
  if (repeats_ > 0) {
    const std::string what = block.size() == 1 ? "the line above" : "the " + std::to_string(block.size()) + " lines above";
    write("(" + what + ", " + std::to_string(repeats_) + (repeats_ == 1 ? " time more)" : " times more)"));
  }
  // Lines of an unfinished pass were held back, so they come out here, after the count.
  for (std::size_t i = 0; i < at_; ++i) write(block[i]);
  at_ = 0;
  repeats_ = 0;
}

}  // namespace trace
