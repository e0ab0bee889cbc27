// SPDX-License-Identifier: MIT
// What opening something of the machine's gives (a port, a device, a file, a terminal):
// the thing, or the one line that says why not.
//
// Every opener of the host backends and the console is a static `open` (or a lookup such
// as `findparport`, or the ZEB_BUS choice's `openbus`) returning an Opened. It never throws
// and prints nothing: the caller chooses where the line goes (a program writes "NAME: LINE"
// on standard error and ends with status 2). The line names what was refused and, where
// there is something to do, what to do; it has no program name and no newline. A refused
// open leaves nothing open.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace buslink {

template <class T>
class [[nodiscard]] Opened {
 public:
  // Opened: `value` is the thing, usually a std::unique_ptr to it.
  Opened(T value) : value_(std::move(value)) {}
  // Not opened, and why.
  static Opened refused(std::string reason) { return Opened(std::move(reason), 0); }

  explicit operator bool() const { return value_.has_value(); }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  // The thing, moved out; the caller checks first.
  T take() { return std::move(*value_); }
  // Empty when opened.
  const std::string& reason() const { return reason_; }

 private:
  Opened(std::string reason, int) : reason_(std::move(reason)) {}
  std::optional<T> value_;
  std::string reason_;
};

// A check made before the open it stands for (before a bus is locked, say): whether the
// open can go ahead, or why not.
template <>
class [[nodiscard]] Opened<void> {
 public:
  Opened() = default;
  static Opened refused(std::string reason) {
    Opened result;
    result.reason_ = std::move(reason);
    return result;
  }

  explicit operator bool() const { return reason_.empty(); }
  const std::string& reason() const { return reason_; }

 private:
  std::string reason_;
};

}  // namespace buslink
