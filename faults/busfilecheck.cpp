// SPDX-License-Identifier: MIT
#include "busfilecheck.h"

#include <algorithm>

#include "sim/busfile.h"
#include "sim/testing/testbus.h"

namespace faults {

// Checks a saved bus file against the document the program started from. loaderror puts the text
// through the simulator's own loader and comes first, since the later checks index into the
// document and rely on its shape. samebuttons then walks the earlier document, finds each button
// in the later one by ROM, and compares contents through helpers that read a missing field as
// zeros. Results are strings: empty for agreement, else the first difference found.
std::string loaderror(const std::string& text) {
  try {
    sim::Machine machine;
    sim::loadmachine(machine, nlohmann::json::parse(text), sim::testing::fixedcalendar());
  } catch (const std::exception& error) {
    return error.what();
  }
  return {};
}

// Parsed, so ROMs are compared by value and not by how their text is written.
Rom romof(const nlohmann::json& device) { return sim::parserom(device["rom"].get<std::string>()); }

std::string samebuttons(const nlohmann::json& before, const nlohmann::json& after,
                        const std::vector<std::uint8_t>& written) {
  if (!after.contains("ports") || after["ports"].size() != before["ports"].size()) return "the ports changed";
  for (std::size_t p = 0; p < before["ports"].size(); ++p) {
    const auto& was = before["ports"][p];
    const auto& is = after["ports"][p];
    const std::string where = "port " + std::to_string(was["port"].get<int>());
    // A missing adapter entry counts as true on both sides, so writing out the default is no
    // change.
    if (is.value("port", 0) != was["port"] || is.value("adapter", true) != was.value("adapter", true))
      return where + " changed";
    if (is.value("faults", nlohmann::json()) != was.value("faults", nlohmann::json())) return where + ": faults changed";
    const auto wasdevices = was.value("devices", nlohmann::json::array());
    const auto isdevices = is.value("devices", nlohmann::json::array());
    if (wasdevices.size() != isdevices.size()) return where + ": the number of buttons changed";
    for (const auto& device : wasdevices) {
      const Rom rom = romof(device);
      // Looked up by ROM, so the order of devices may differ.
      const nlohmann::json* now = button(after, rom);
      if (now == nullptr) return where + ": button " + romtext(rom) + " is gone";
      if (now->value("faults", nlohmann::json()) != device.value("faults", nlohmann::json()))
        return romtext(rom) + ": faults changed";
      // rom[0] is the family code. Buttons of a written family skip the content checks, but have
      // already been checked for presence and faults.
      if (std::find(written.begin(), written.end(), rom[0]) != written.end()) continue;
      // Compared as bytes: the loader fills in what a field leaves out.
      const auto& a = device;
      const auto& b = *now;
      // Pages absent on both sides compare as 32 zeros each, so the fixed bound suits shorter
      // lists.
      for (std::size_t i = 0; i < 256; ++i) {
        if (pageof(a, i) != pageof(b, i)) return romtext(rom) + ": page " + std::to_string(i) + " changed";
      }
      if (a.contains("registers") && bytesof(a, "registers", 32) != bytesof(b, "registers", 32))
        return romtext(rom) + ": registers changed";
      for (std::size_t k = 0; k < 3; ++k) {
        for (const char* field : {"id", "password", "data"}) {
          // Converted to std::string because == on two char pointers would compare addresses.
          const std::size_t size = field == std::string("data") ? 48 : 8;
          if (subkeyfield(a, k, field, size) != subkeyfield(b, k, field, size))
            return romtext(rom) + ": subkey " + std::to_string(k) + " " + field + " changed";
        }
      }
      if (bytesof(a, "scratchpad", 64) != bytesof(b, "scratchpad", 64)) return romtext(rom) + ": scratchpad changed";
    }
  }
  return {};
}

// The pointer refers into document and is valid only while that lives unchanged.
const nlohmann::json* button(const nlohmann::json& document, const Rom& rom) {
  for (const auto& port : document["ports"]) {
    if (!port.contains("devices")) continue;
    for (const auto& device : port["devices"]) {
      if (romof(device) == rom) return &device;
    }
  }
  return nullptr;
}

// Short or missing text is padded with zeros: "6F6C646964" with size 8 gives the 5 bytes of
// "oldid" and three zeros.
std::vector<std::uint8_t> bytesof(const nlohmann::json& fields, const char* key, std::size_t size) {
  std::vector<std::uint8_t> bytes(size, 0);
  if (fields.contains(key)) {
    const auto text = sim::parsehex(fields[key].get<std::string>(), size, key);
    std::copy(text.begin(), text.end(), bytes.begin());
  }
  return bytes;
}

std::vector<std::uint8_t> pageof(const nlohmann::json& button, std::size_t page) {
  std::vector<std::uint8_t> bytes(32, 0);
  if (button.contains("pages") && page < button["pages"].size()) {
    const auto text = sim::parsehex(button["pages"][page].get<std::string>(), 32, "page");
    std::copy(text.begin(), text.end(), bytes.begin());
  }
  return bytes;
}

std::vector<std::uint8_t> subkeyfield(const nlohmann::json& button, std::size_t subkey, const char* key,
                                      std::size_t size) {
  if (!button.contains("subkeys") || button["subkeys"].size() <= subkey) return std::vector<std::uint8_t>(size, 0);
  return bytesof(button["subkeys"][subkey], key, size);
}

}  // namespace faults
