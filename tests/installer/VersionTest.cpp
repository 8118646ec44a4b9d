// Version texts read into four numbers.
#include <gtest/gtest.h>

#include "installer/Version.h"

namespace fexo {
namespace {

TEST(ParseVersionTest, Table) {
  const struct {
    const char* text;
    VersionNumbers expected;
  } cases[] = {
      {"1.0.1.610", {1, 0, 1, 610}},
      {"2.5", {2, 0, 0, 5}},
      {"7", {0, 0, 0, 7}},
      {"1.0.2", {1, 0, 0, 2}},
      {"1.x.3.4", {1, 0, 0, 0}},
      {"", {0, 0, 0, 0}},
      {"1..3.4", {1, 0, 0, 0}},     // an empty part stops the parse
      {"1.2.3.4.5", {1, 2, 3, 0}},  // "4.5" is no number
      {"-1.+2.3.4", {-1, 2, 3, 4}},
      {"1.2.3.", {1, 2, 3, 0}},
      {" 1.2.3.4", {0, 0, 0, 0}},  // blanks are not part of a number
      {"1.2.3.2147483647", {1, 2, 3, 2147483647}},
      {"1.2.3.2147483648", {1, 2, 3, 0}},  // beyond 32 bits is no number
      {"1.99999999999.3.4", {1, 0, 0, 0}},
      {"1.2.3.0x10", {1, 2, 3, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const VersionNumbers v = ParseVersion(c.text);
    EXPECT_EQ(v.Major, c.expected.Major);
    EXPECT_EQ(v.Minor, c.expected.Minor);
    EXPECT_EQ(v.Release, c.expected.Release);
    EXPECT_EQ(v.Build, c.expected.Build);
  }
}

// Installed against running, in both directions for every part: an older minor must never pass
// for newer, whatever its release; the build number never counts.
TEST(CompareInstalledVersionTest, Table) {
  using enum VersionOrder;
  const struct {
    VersionNumbers installed;
    VersionNumbers running;
    VersionOrder expected;
  } cases[] = {
      {{1, 0, 1, 610}, {1, 0, 1, 610}, kSame},
      {{1, 0, 1, 1}, {1, 0, 1, 999}, kSame},
      {{1, 0, 1, 999}, {1, 0, 1, 1}, kSame},
      {{1, 0, 0, 999}, {1, 0, 1, 0}, kOlder},
      {{1, 0, 2, 0}, {1, 0, 1, 999}, kNewer},
      {{1, 1, 0, 0}, {1, 2, 0, 0}, kOlder},
      {{1, 1, 9, 0}, {1, 2, 0, 0}, kOlder},  // older minor, higher release
      {{1, 1, 9, 0}, {1, 2, 3, 0}, kOlder},
      {{1, 3, 0, 0}, {1, 2, 9, 0}, kNewer},  // newer minor, lower release
      {{1, 2, 0, 0}, {1, 1, 0, 0}, kNewer},
      {{2, 0, 0, 0}, {1, 9, 9, 9}, kDifferentMajor},
      {{0, 9, 9, 9}, {1, 0, 0, 0}, kDifferentMajor},
      {{1, -1, 0, 0}, {1, 0, 0, 0}, kOlder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.installed.Major << '.' << c.installed.Minor << '.' << c.installed.Release
                 << '.' << c.installed.Build << " against " << c.running.Major << '.'
                 << c.running.Minor << '.' << c.running.Release << '.' << c.running.Build);
    EXPECT_EQ(CompareInstalledVersion(c.installed, c.running), c.expected);
  }
}

}  // namespace
}  // namespace fexo
