// The shared text rules: the UTF-8 check, replacing every occurrence, texts made fit to show.
#include <gtest/gtest.h>

#include <string>

#include "platform/Text.h"

namespace fexo {
namespace {

// Each row pairs an input with the verdict IsValidUtf8 must give; the NUL row is built with an
// explicit length of 10 because a plain literal would end the string at the NUL, and that row
// would then never test it.
TEST(Text, Utf8CheckTakesWellFormedTextOnly) {
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain /opt/x", true},
      {"\xC3\xA4 \xE2\x82\xAC \xF0\x9F\x98\x80", true},  // two, three and four bytes
      {"\xF4\x8F\xBF\xBF", true},                        // U+10FFFF
      {std::string("nul\0inside", 10), true},            // NUL is a character; callers refuse it
      {"cut \xC3", false},
      {"cut \xF0\x9F\x98", false},
      {"lone \x80", false},
      {"Latin-1 caf\xE9", false},
      {"overlong \xC0\xAF", false},
      {"overlong \xE0\x80\xAF", false},
      {"surrogate \xED\xA0\x80", false},
      {"past U+10FFFF \xF4\x90\x80\x80", false},
      {"lead \xF8\x88\x80\x80\x80", false},
  };
  for (const auto& c : cases) {
    // SCOPED_TRACE prints the row's text with any failure, so a failing case in the loop can be
    // told apart from the others.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsValidUtf8(c.text), c.valid);
  }
}

// ReplaceAll must resume searching just past each inserted value. In "aaa" with "aa", the match at
// 0 becomes "b" and the scan goes on at index 2, where only one "a" is left, giving "ba".
TEST(Text, ReplaceAllScansOnceFromTheLeft) {
  const struct {
    const char* text;
    const char* what;
    const char* with;
    const char* expected;
  } cases[] = {
      {"[A]/x/[A]", "[A]", "/opt", "/opt/x//opt"},
      {"aaa", "aa", "b", "ba"},            // no overlaps
      {"[A]", "[A]", "[A][A]", "[A][A]"},  // an inserted value is not scanned again
      {"copy_copy_x", "copy_", "", "x"},
      {"none here", "[A]", "v", "none here"},
      {"text", "", "v", "text"},  // nothing to look for: unchanged, no endless loop
      {"", "[A]", "v", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.what);
    EXPECT_EQ(ReplaceAll(c.text, c.what, c.with), c.expected);
  }
}

TEST(Text, ShownTextMakesEveryByteVisibleOnOneLine) {
  const struct {
    const char* label;
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain UTF-8 as it is", "/pics/\xC3\xA9t\xC3\xA9 \xE7\x8C\xAB\\a.png",
       "/pics/\xC3\xA9t\xC3\xA9 \xE7\x8C\xAB\\a.png"},
      {"line breaks and tabs", "a\nb\r\tc", "a\\nb\\r\\tc"},
      {"NUL, escape, delete", std::string("a\0b\x1B[2Jc\x7F", 9), "a\\x00b\\x1B[2Jc\\x7F"},
      {"C1 control",
       "a\xC2\x85"
       "b",
       "a\\u{0085}b"},
      {"right-to-left override", "txt.\xE2\x80\xAEgnp.exe", "txt.\\u{202E}gnp.exe"},
      {"line separator",
       "a\xE2\x80\xA8"
       "b",
       "a\\u{2028}b"},
      {"Latin-1 byte", "caf\xE9.png", "caf\\xE9.png"},
      {"cut sequence", "a\xE2\x82", "a\\xE2\\x82"},
      {"overlong slash",
       "a\xC0\xAF"
       "b",
       "a\\xC0\\xAFb"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string shown = ShownText(c.text);
    EXPECT_EQ(shown, c.shown);
    // Whatever the input, the shown text must itself pass the UTF-8 check.
    EXPECT_TRUE(IsValidUtf8(shown));
  }
  // 4,095 bytes of every value come out valid, on one line, with nothing below code 32.
  std::string binary;
  // Because 7 shares no factor with 256, i * 7 % 256 visits all 256 byte values in each run of 256
  // steps, so the 4,095 bytes hold every value about sixteen times in a scrambled order.
  for (int i = 0; i < 4095; ++i) binary += static_cast<char>(i * 7 % 256);
  const std::string shown = ShownText(binary);
  EXPECT_TRUE(IsValidUtf8(shown));
  for (const char c : shown) EXPECT_GE(static_cast<unsigned char>(c), 0x20);
}

// max counts characters, not bytes, and the inserted three-byte mark counts as one. The kept ends
// split max - 1 with the extra character at the end: max 12 keeps five in front and six behind,
// and five two-byte characters cut to 4 keep one in front and two behind.
TEST(Text, ShortenedInTheMiddleKeepsBothEnds) {
  const struct {
    std::string text;
    std::size_t max;
    std::string expected;
  } cases[] = {
      {"/a/b/c.png", 10, "/a/b/c.png"},
      {"/a/b/c.png", 9, "/a/b\xE2\x80\xA6.png"},
      {"/aaaa/bbbb/cccc/photo.png", 12, "/aaaa\xE2\x80\xA6to.png"},
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 4, "\xC3\xA9\xE2\x80\xA6\xC3\xA9\xC3\xA9"},
      {"abc", 0, ""},
      {"", 3, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " to " + std::to_string(c.max));
    EXPECT_EQ(ShortenedInTheMiddle(c.text, c.max), c.expected);
  }
}

}  // namespace
}  // namespace fexo
