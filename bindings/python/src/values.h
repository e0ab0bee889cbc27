// SPDX-License-Identifier: MIT
// Values the module's parts share.
#pragma once

#include <pybind11/pybind11.h>

#include <chrono>
#include <span>
#include <string>

#include "zebkit/zebkit.h"

namespace zebkitpython {

// A port 1 to 3 as a value of its own, so it prints as the programs print ports.
struct Port {
  explicit Port(int number);
  static Port parse(std::string text);
  std::string text() const;
  int number;
};

// The bytes as a Python bytes object.
pybind11::bytes asbytes(std::span<const std::uint8_t> bytes);
// A timezone-aware datetime in UTC.
pybind11::object todatetime(std::chrono::sys_seconds time);
// Whole seconds from an aware datetime; badargument for a naive one, TypeError for no datetime.
std::chrono::sys_seconds fromdatetime(const pybind11::object& time);

// A str as UTF-8; badargument when it cannot be (`what` names it).
std::string utf8(const pybind11::handle& value, const std::string& what);
// A port from an int or a Port; TypeError for anything else, badargument outside 1 to 3.
int portnumber(const pybind11::handle& port);

// A ROM from text or from 7 or 8 bytes.
zebkit::Rom romfrom(const pybind11::object& value);

}  // namespace zebkitpython
