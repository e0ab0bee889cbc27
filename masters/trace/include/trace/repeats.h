// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace trace {

// A polling loop (clockview closes and reopens the adapter on every pass) writes the same
// lines over and over: a run of one to four lines that repeats is written twice, then counted.
class RepeatFilter {
 public:
  explicit RepeatFilter(std::function<void(const std::string&)> out) : out_(std::move(out)) {}
  void line(const std::string& text);
  // Writes the count of a repeat under way, and the part of the run it broke off in.
  void flush();

 private:
  void write(const std::string& text);

  std::function<void(const std::string&)> out_;
  std::vector<std::string> recent_;  // the last eight lines written
  std::vector<std::string> block_;   // the run being counted
  std::size_t at_ = 0;               // lines of the next repeat seen so far
  std::uint64_t repeats_ = 0;
};

}  // namespace trace
