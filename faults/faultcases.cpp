// SPDX-License-Identifier: MIT
#include "faultcases.h"

#include <cmath>
#include <random>

namespace faults {

namespace {

// Clock registers: OSC off and the clock long ago, so a clock that was set shows.
std::string oldregisters() {
  // 64 hex digits make the 32 bytes of a register page.
  std::string registers(64, '0');
  // Digit 6 is the start of byte 3, and the 8 digits fill bytes 3 to 6, lowest byte first: 00 CA
  // 9A 3B is 0x3B9ACA00.
  registers.replace(6, 8, "00CA9A3B");  // 1000000000
  return registers;
}

// The loop variable is unsigned so that a byte above 127 cannot give a negative index. The letter
// o, 0x6F, gives digits 6 and 15, so "6F".
std::string hexof(const std::string& text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  for (const unsigned char c : text) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

// saved_at is the same second that oldregisters() puts in the clock. The two texts are shorter
// than a page and are not padded here.
nlohmann::json clockbutton(const char* rom, const char* page0, const char* page1) {
  return {{"rom", rom},
          {"registers", oldregisters()},
          {"saved_at", 1000000000},
          {"pages", {hexof(page0), hexof(page1)}}};
}

// Fills in the first subkey and leaves the others out of the document.
nlohmann::json subkeybutton(const char* rom, std::uint32_t seed) {
  return {{"rom", rom},
          {"seed", seed},
          {"subkeys", {{{"id", hexof("oldid")}, {"password", hexof("oldpass")}, {"data", hexof("old secure data")}}}}};
}

}  // namespace

// Each family code occurs once across the two ports with adapters, so a fault keyed by family
// reaches exactly one button. Port 3 has no adapter and no device list.
nlohmann::json basebus() {
  nlohmann::json devices1 = nlohmann::json::array();
  devices1.push_back(clockbutton("04 3C 1A 00 00 00 00", "old page 0", "old page 1"));
  devices1.push_back(subkeybutton("02 11 22 33 44 55 66", 5));
  devices1.push_back({{"rom", "0C 01 00 00 00 00 00"}, {"pages", {hexof("old memory page 0")}}});
  devices1.push_back({{"rom", "01 A0 B1 C2 D3 E4 F5"}, {"overdrive", false}});
  nlohmann::json devices2 = nlohmann::json::array();
  devices2.push_back(clockbutton("84 00 00 00 00 00 07", "other page 0", "other page 1"));
  devices2.push_back(subkeybutton("82 00 00 00 00 00 09", 9));
  nlohmann::json ports = nlohmann::json::array();
  ports.push_back({{"port", 1}, {"adapter", true}, {"devices", devices1}});
  ports.push_back({{"port", 2}, {"adapter", true}, {"devices", devices2}});
  ports.push_back({{"port", 3}, {"adapter", false}});
  return {{"format", 1}, {"loop_ns", 100}, {"ports", ports}};
}

// faults["ports"] is an object keyed by port number, and the loop visits its values, the fault
// settings of each port.
bool FaultCase::noisy() const {
  if (!faults.contains("ports")) return false;
  for (const auto& port : faults["ports"]) {
    if (port.contains("noise")) return true;
  }
  return false;
}

const std::vector<FaultCase>& faulttable() {
  using nlohmann::json;
  // These two wrap settings in the form withfaults() looks up: device("04", {{"mute", true}})
  // becomes {"devices": {"04": {"mute": true}}}.
  auto port1 = [](json f) { return json{{"ports", {{"1", std::move(f)}}}}; };
  auto device = [](const char* rom, json f) { return json{{"devices", {{rom, std::move(f)}}}}; };
  // Built on the first call and kept, so the returned reference stays valid.
  static const std::vector<FaultCase> table = {
      {"none", json::object()},
      {"end_of_input", json::object(), true},
      {"held_low", port1({{"held_low", true}})},
      {"held_low_everywhere", {{"ports", {{"1", {{"held_low", true}}}, {"2", {{"held_low", true}}}}}}},
      {"light_noise", port1({{"noise", {{"probability", 0.0002}, {"seed", 11}}}})},
      {"heavy_noise", port1({{"noise", {{"probability", 0.05}, {"seed", 12}}}})},
      {"adapter_dead", port1({{"adapter_stops_after", 0}})},
      {"adapter_stops_early", port1({{"adapter_stops_after", 3000}})},
      {"adapter_stops_late", port1({{"adapter_stops_after", 100000}})},
      {"clock_gone", device("04", {{"leave_after", 0}})},
      {"clock_leaves", device("04", {{"leave_after", 2000}})},
      {"clock_leaves_and_returns", device("04", {{"leave_after", 1000}, {"back_after", 1500}})},
      {"subkey_leaves", device("02", {{"leave_after", 1500}})},
      {"memory_leaves", device("0C", {{"leave_after", 100000}})},
      {"mute", {{"devices", {{"04", {{"mute", true}}}, {"02", {{"mute", true}}}, {"0C", {{"mute", true}}}}}}},
  };
  return table;
}

// The seed fixes the whole case, so a failure can be repeated from its name. Draws come from one
// generator in sequence; adding, removing or moving one changes the cases of existing seeds.
FaultCase randomcase(std::uint32_t seed) {
  std::mt19937 random(seed);
  auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; };
  // Counts spread over every scale from a few slots to a whole survey.
  auto count = [&] { return static_cast<std::int64_t>(std::exp(std::uniform_real_distribution<double>(5, 12.5)(random))); };
  nlohmann::json ports = nlohmann::json::object();
  for (const char* port : {"1", "2"}) {
    nlohmann::json f = nlohmann::json::object();
    if (chance(0.07)) f["held_low"] = true;
    // The exponent is drawn evenly from -5 to -2, so probabilities from 0.00001 to 0.01 are spread
    // evenly over the powers of ten.
    if (chance(0.25))
      f["noise"] = {{"probability", std::pow(10.0, std::uniform_real_distribution<double>(-5, -2)(random))},
                    {"seed", random()}};
    // count() yields from e^5, about 148, up to e^12.5, about 268000.
    if (chance(0.25)) f["adapter_stops_after"] = count();
    // Empty settings are left out, so contains() on a port or family means that it has a fault.
    if (!f.empty()) ports[port] = f;
  }
  nlohmann::json devices = nlohmann::json::object();
  for (const char* rom : {"04", "02", "0C", "01", "84", "82"}) {
    nlohmann::json f = nlohmann::json::object();
    if (chance(0.3)) {
      f["leave_after"] = count();
      // Drawn independently of leave_after, so it may be the smaller of the two.
      if (chance(0.5)) f["back_after"] = count();
    }
    if (chance(0.1)) f["mute"] = true;
    if (!f.empty()) devices[rom] = f;
  }
  // With nothing drawn, faults stays an empty object, as in the table's "none" case.
  FaultCase c{"seed_" + std::to_string(seed), nlohmann::json::object()};
  if (!ports.empty()) c.faults["ports"] = ports;
  if (!devices.empty()) c.faults["devices"] = devices;
  return c;
}

std::vector<std::string> randomwords(std::uint32_t seed, std::size_t wanted) {
  // Scaled and shifted so the words do not repeat the number stream that randomcase() draws from
  // the same seed.
  std::mt19937 random(seed * 7919u + 1);
  std::vector<std::string> words;
  // Both too few and too many words can result: for 10 wanted, from 5 to 12.
  const std::size_t n = std::uniform_int_distribution<std::size_t>(wanted / 2, wanted + 2)(random);
  // There is no space among them, so a word stays whole when input is split at blanks.
  const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789#%&*+-./:=?@_~";
  for (std::size_t i = 0; i < n; ++i) {
    // Mostly fitting words, at times one past a field or past the 79 characters read.
    const std::size_t length = std::uniform_int_distribution<std::size_t>(1, 10)(random) == 1
                                   ? std::uniform_int_distribution<std::size_t>(30, 100)(random)
                                   : std::uniform_int_distribution<std::size_t>(1, 12)(random);
    std::string word;
    for (std::size_t k = 0; k < length; ++k)
      word += letters[std::uniform_int_distribution<std::size_t>(0, letters.size() - 1)(random)];
    words.push_back(word);
  }
  return words;
}

// Cycles through 1 to 3: seed 6 gives 1, seed 7 gives 2, seed 8 gives 3.
int randompasses(std::uint32_t seed) { return static_cast<int>(seed % 3) + 1; }

// Works on a copy, so the caller's bus stays as it was. Faults for a port or family that the bus
// lacks have no effect.
nlohmann::json withfaults(const nlohmann::json& bus, const FaultCase& faultcase) {
  nlohmann::json document = bus;
  for (auto& port : document["ports"]) {
    const std::string number = std::to_string(port["port"].get<int>());
    if (faultcase.faults.contains("ports") && faultcase.faults["ports"].contains(number))
      port["faults"] = faultcase.faults["ports"][number];
    if (!port.contains("devices")) continue;
    for (auto& device : port["devices"]) {
      // The first two characters of the ROM text are the family: "04 3C 1A 00 00 00 00" gives
      // "04", the key used in the fault tables.
      const std::string family = device["rom"].get<std::string>().substr(0, 2);
      if (faultcase.faults.contains("devices") && faultcase.faults["devices"].contains(family))
        device["faults"] = faultcase.faults["devices"][family];
    }
  }
  return document;
}

}  // namespace faults
