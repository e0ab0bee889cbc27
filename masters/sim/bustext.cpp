// SPDX-License-Identifier: MIT
#include "sim/bustext.h"

#include <nlohmann/json.hpp>

namespace sim {

namespace {

// Where a value sits in the document: only the levels that lead to a device entry are
// laid out here, everything else is the library's own dump.
enum Role { document, portlist, port, devicelist, device, other };

// A value dumped on its own, as it reads at `indent` inside the whole: a string never
// holds a raw line end, so every line end of the dump is a line of the layout.
std::string indented(const nlohmann::json& value, std::size_t indent) {
  const std::string text = value.dump(2);
  std::string result;
  result.reserve(text.size());
  for (const char c : text) {
    result += c;
    if (c == '\n') result.append(indent, ' ');
  }
  return result;
}

bool budget(std::size_t& left, std::size_t size) {
  if (size > left) return false;
  left -= size;
  return true;
}

bool fits(const nlohmann::json& value, std::size_t indent, std::size_t& left) {
  if (!value.is_object() && !value.is_array()) return budget(left, value.dump().size());
  if (value.empty()) return budget(left, 2);
  // "{\n", members each on its indented line with ",\n" between, "\n", indent, "}"
  if (!budget(left, 2 + 2 * (value.size() - 1) + 1 + indent + 1)) return false;
  for (auto member = value.begin(); member != value.end(); ++member) {
    if (!budget(left, indent + 2)) return false;
    if (value.is_object() && !budget(left, nlohmann::json(member.key()).dump().size() + 2)) return false;
    if (!fits(*member, indent + 2, left)) return false;
  }
  return true;
}

}  // namespace

bool fitsdump(const nlohmann::json& value, std::size_t limit) { return fits(value, 0, limit); }

BusText::BusText(const nlohmann::json& value) {
  rest_.emplace_back();
  render(value, 0, document);
  rest_.back() += '\n';
  link();
}

void BusText::render(const nlohmann::json& value, std::size_t indent, int role) {
  if (role == device) {
    devices_.push_back(indented(value, indent));
    indents_.push_back(indent);
    rest_.emplace_back();
    return;
  }
  const bool laidout = ((role == document || role == port) && value.is_object()) ||
                       ((role == portlist || role == devicelist) && value.is_array());
  if (!laidout || value.empty()) {
    rest_.back() += indented(value, indent);
    return;
  }
  // The library's layout: one member a line, indented two more than the brackets.
  rest_.back() += value.is_object() ? "{\n" : "[\n";
  for (auto member = value.begin(); member != value.end(); ++member) {
    if (member != value.begin()) rest_.back() += ",\n";
    rest_.back().append(indent + 2, ' ');
    int inner = other;
    if (value.is_object()) {
      rest_.back() += nlohmann::json(member.key()).dump() + ": ";
      if (role == document && member.key() == "ports") inner = portlist;
      if (role == port && member.key() == "devices") inner = devicelist;
    } else {
      inner = role == portlist ? port : device;
    }
    render(*member, indent + 2, inner);
  }
  rest_.back() += '\n';
  rest_.back().append(indent, ' ');
  rest_.back() += value.is_object() ? '}' : ']';
}

void BusText::setdevice(std::size_t index, const nlohmann::json& entry) {
  devices_.at(index) = indented(entry, indents_[index]);
  pieces_[2 * index + 1] = devices_[index];
}

void BusText::link() {
  pieces_.clear();
  for (std::size_t i = 0; i < devices_.size(); ++i) {
    pieces_.push_back(rest_[i]);
    pieces_.push_back(devices_[i]);
  }
  pieces_.push_back(rest_.back());
}

}  // namespace sim
