// Our platform's path rules.
#include <gtest/gtest.h>

#include "platform/Path.h"

namespace fexo::path {
namespace {

// Each case checks that Join puts exactly one '/' between folder and name. A trailing '/' on the
// folder is not doubled, and an empty folder still gets the '/', so "" plus "a.png" gives
// "/a.png".
TEST(Path, JoinAppendsOneSeparator) {
  struct Case {
    const char* folder;
    const char* name;
    const char* expected;
  };
  // Backslash is not a separator in these rules, so "C:\\pics" still has a '/' appended.
  const Case cases[] = {
      {"/pics", "a.png", "/pics/a.png"},
      {"/pics/", "a.png", "/pics/a.png"},
      {"", "a.png", "/a.png"},
      {"C:\\pics", "a.png", "C:\\pics/a.png"},  // '\' is an ordinary character here
  };
  for (const Case& c : cases) {
    // The trace labels a failure with its inputs; otherwise every case would report the same
    // EXPECT line.
    SCOPED_TRACE(std::string(c.folder) + " + " + c.name);
    EXPECT_EQ(Join(c.folder, c.name), c.expected);
  }
}

// The folder is everything up to and including the last '/'. The root keeps "/" even in the form
// without a separator, and a bare name gives empty folders. The extension comes from the last dot
// of the name only: the dot in "p.d" gives "noext" no extension, and "holiday.jpg.backup.jpg"
// yields ".jpg".
TEST(Path, FolderAndNameParts) {
  struct Case {
    const char* path;
    const char* with;
    const char* without;
    const char* name;
    const char* ext;
  };
  const Case cases[] = {
      {"/pics/a.png", "/pics/", "/pics", "a.png", ".png"},
      {"/a.png", "/", "/", "a.png", ".png"},
      {"a.png", "", "", "a.png", ".png"},
      {"/p.d/noext", "/p.d/", "/p.d", "noext", ""},
      {"/x/holiday.jpg.backup.jpg", "/x/", "/x", "holiday.jpg.backup.jpg", ".jpg"},
      {"/x/dir\\b.png", "/x/", "/x", "dir\\b.png", ".png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FolderWithSeparator(c.path), c.with);
    EXPECT_EQ(FolderWithoutSeparator(c.path), c.without);
    EXPECT_EQ(FileName(c.path), c.name);
    EXPECT_EQ(Extension(c.path), c.ext);
  }
}

// Every code from 0 to 32 is cut from both ends, including tab, newline and \x01. Inner spaces
// stay, as "/a b/" shows.
TEST(Path, TrimControlRemovesCodesUpTo32) {
  EXPECT_EQ(TrimControl(" \t/pics/\n\x01"), "/pics/");
  EXPECT_EQ(TrimControl("   "), "");
  EXPECT_EQ(TrimControl("/a b/"), "/a b/");
}

// A relative path gets the folder and one '/' in front. Leading "./" pieces and repeated '/' are
// dropped, but ".." is kept as written and a name that only starts with a dot is untouched.
// Absolute and empty paths come back unchanged.
TEST(Path, AbsoluteFromAWorkingFolder) {
  struct Case {
    const char* path;
    const char* folder;
    const char* expected;
  };
  const Case cases[] = {
      {"photo.png", "/home/u", "/home/u/photo.png"},
      {"photo.png", "/", "/photo.png"},
      {"sub/photo.png", "/home/u/", "/home/u/sub/photo.png"},
      {"./photo.png", "/home/u", "/home/u/photo.png"},
      {".//./photo.png", "/home/u", "/home/u/photo.png"},
      {"../photo.png", "/home/u", "/home/u/../photo.png"},
      {".hidden.png", "/home/u", "/home/u/.hidden.png"},
      {"/pics/a.png", "/home/u", "/pics/a.png"},
      {"", "/home/u", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(AbsoluteFrom(c.path, c.folder), c.expected);
  }
}

}  // namespace
}  // namespace fexo::path
