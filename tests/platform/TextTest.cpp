// The shared text rules: the UTF-8 check and replacing every occurrence.
#include <gtest/gtest.h>

#include <string>

#include "platform/Text.h"

namespace fexo {
namespace {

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
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsValidUtf8(c.text), c.valid);
  }
}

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

}  // namespace
}  // namespace fexo
