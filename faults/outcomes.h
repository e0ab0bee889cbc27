// SPDX-License-Identifier: MIT
// What each program may print and end with, read back from its output: every run either
// fits its program's grammar (the facts it showed are then returned) or gets an error that
// says where it left it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace faults {

using Rom = std::array<std::uint8_t, 8>;
using Page = std::array<std::uint8_t, 32>;

std::string romtext(const Rom& rom);

// busprobe: one entry per "Rom Data" line.
struct ProbedButton {
  int port = 0;
  Rom rom{};
  // The 254 pages read back after a family 0Ch page fill, when the fill ran.
  std::vector<Page> pagesread;
};
struct ProbeOutcome {
  std::string error;
  std::vector<ProbedButton> buttons;
};
ProbeOutcome readprobe(const std::string& out, int status, int passes);

// Clockset: one entry per button dialogue, in order; dialogue k answers with word k.
struct ClockDialogue {
  Rom rom{};
  std::int64_t settime = 0;               // the calendar time it set
  std::optional<std::int64_t> readtime;   // the time it read back
  bool prompted = false;                  // it read a word
  std::optional<std::string> readback;    // what page 0 gave back
};
struct ClockOutcome {
  std::string error;
  std::vector<ClockDialogue> dialogues;
};
ClockOutcome readclockset(const std::string& out, int status);

// Vaultset: one entry per button dialogue; dialogue k answers with words 3k to 3k+2.
struct VaultDialogue {
  Rom rom{};
  std::optional<std::string> id;    // the ID field read back, bytes under 20h left out
  std::optional<std::string> data;  // the secure data read back, likewise
};
struct VaultOutcome {
  std::string error;
  std::vector<VaultDialogue> dialogues;
};
VaultOutcome readvaultset(const std::string& out, int status);

// The bytes a program prints of a field: those above 1Fh.
std::string visible(const std::uint8_t* bytes, std::size_t size);

}  // namespace faults
