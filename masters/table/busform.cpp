// SPDX-License-Identifier: MIT
#include "table/busform.h"

#include <string_view>

namespace sim {

BusForm parsebusform(const char* value, const std::string& accepted) {
  return parsebusform(value == nullptr ? std::string_view("sim") : std::string_view(value), accepted);
}

BusForm parsebusform(std::string_view text, const std::string& accepted) {
  BusForm form;
  // Unset is the default bus; set but empty is more likely a slip than a choice.
  if (text.empty()) {
    form.error = "ZEB_BUS is empty; use " + accepted + " (unset, it is sim)";
    return form;
  }
  // Cut at the NUL, the form would name another file than the one given.
  if (text.find('\0') != std::string_view::npos) {
    form.error = "ZEB_BUS holds a NUL character, which no bus form or file name can hold";
    return form;
  }
  for (const auto& [name, kind] : {std::pair{std::string_view("sim"), BusForm::Kind::sim},
                                   std::pair{std::string_view("simhost"), BusForm::Kind::simhost}}) {
    if (text == name) {
      form.kind = kind;
      return form;
    }
    if (text.size() > name.size() && text.starts_with(name) && text[name.size()] == ':') {
      if (text.size() == name.size() + 1) {
        form.error = "ZEB_BUS=" + std::string(text) + " needs a path after the colon";
        return form;
      }
      form.kind = kind;
      form.path = text.substr(name.size() + 1);
      return form;
    }
  }
  if (text == "serial" || text == "serial:") {
    form.error = "ZEB_BUS=" + std::string(text) + " needs the serial port's device, as in serial:/dev/ttyUSB0";
    return form;
  }
  if (text.starts_with("serial:")) {
    form.kind = BusForm::Kind::serial;
    form.path = text.substr(7);
    return form;
  }
  if (text == "zebd" || text.starts_with("zebd:")) {
    if (text == "zebd:") {
      form.error = "ZEB_BUS=zebd: needs the server's socket after the colon, or no colon for the default one";
      return form;
    }
    form.kind = BusForm::Kind::zebd;
    if (text.size() > 5) form.path = text.substr(5);
    return form;
  }
  if (text == "parport") form.kind = BusForm::Kind::parport;
  else if (text == "rawio") form.kind = BusForm::Kind::rawio;
  else form.error = "ZEB_BUS='" + std::string(text) + "' is not a bus; use " + accepted;
  return form;
}

}  // namespace sim
