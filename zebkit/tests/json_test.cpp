// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <fstream>

#include "zebkit/json.h"

namespace {

// The manual's register page is what the encoder makes of the bytes it shows.
TEST(Json, TheManualsRegisterPageIsWhatTheEncoderPrints) {
  std::ifstream page(ZEBKIT_SOURCE "/docs/vocabulary.md");
  ASSERT_TRUE(page) << "no docs/vocabulary.md";
  int pages = 0;
  bool inblock = false;
  for (std::string line; std::getline(page, line);) {
    if (line.starts_with("```")) {
      // Any fence line ends up here: a closing fence or one of another language compares unequal
      // and switches the block off.
      inblock = line == "```json";
      continue;
    }
    if (!inblock) continue;
    // Each line is parsed alone, so an example in a json block must fit on one line; an object
    // spread over several would throw here.
    const nlohmann::json shown = nlohmann::json::parse(line);
    if (!shown.contains("bits")) continue;
    zebkit::Page bytes{};
    const std::string hex = shown["registers"];
    ASSERT_EQ(hex.size(), 64u) << line;
    for (std::size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<std::uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    EXPECT_EQ(zebkit::registersjson(zebkit::RegisterPage(bytes)), shown) << line;
    ++pages;
  }
  // Without this count the test would pass even if no example were found.
  EXPECT_EQ(pages, 1) << "the page shows one register page";
}

}  // namespace
