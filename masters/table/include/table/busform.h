// SPDX-License-Identifier: MIT
// A ZEB_BUS value read by the table of forms (openbus.cpp), for what names a bus without
// opening it: zebsim finds the bus file or the server a form names.
#pragma once

#include <string>
#include <string_view>

namespace table {

struct BusForm {
  enum class Kind {
    sim,      // the simulated bus in virtual time
    simhost,  // the simulated bus on the host's clock
    parport,
    rawio,
    serial,   // a bus master on the serial port in `path`
    zebd,     // the bus a zebd server serves on the socket in `path`, empty for the default
    invalid,
  };
  Kind kind = Kind::invalid;
  std::string path;   // sim and simhost: the bus file, empty for the default one; serial: the device;
                      // zebd: the socket, empty for the default one
  std::string error;  // invalid: why, naming the value
};

// `value` is ZEB_BUS, nullptr when unset (which is "sim"); `accepted` lists the forms
// the caller takes, for the message on a value that names no bus.
BusForm parsebusform(const char* value, const std::string& accepted);
// The same for a form given whole: an empty one, or one holding a NUL, is invalid.
BusForm parsebusform(std::string_view text, const std::string& accepted);

// Whether the form is a bus file.
inline bool namesbusfile(const BusForm& form) {
  return form.kind == BusForm::Kind::sim || form.kind == BusForm::Kind::simhost;
}

}  // namespace table
