// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "zebkit/version.h"

namespace {

// The header, the library and the project's own version are one.
TEST(Version, HeaderAndLibraryTellTheProjectVersion) {
  EXPECT_EQ(zebkit::version(), PROJECTVERSION);
  EXPECT_STREQ(ZEBKIT_VERSION_STRING, PROJECTVERSION);
  const std::string parts = std::to_string(ZEBKIT_VERSION_MAJOR) + "." + std::to_string(ZEBKIT_VERSION_MINOR) +
                            "." + std::to_string(ZEBKIT_VERSION_PATCH);
  EXPECT_EQ(parts, PROJECTVERSION);
}

}  // namespace
