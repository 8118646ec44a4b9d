// Output naming rules: target names, full target paths and indexed names.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <set>

#include "engine/OutputNaming.h"
#include "tests/support/ConvertTestSupport.h"

namespace fexo {
namespace {

TEST(OutputNamingTest, TargetFileNameJoinsPrefixBaseSuffixAndExtension) {
  struct Case {
    const char* source;
    const char* prefix;
    const char* suffix;
    TargetFormat format;
    const char* expected;
  };
  const Case cases[] = {
      {"/pics/holiday.jpg.backup.jpg", "x_", "", TargetFormat::Png, "x_holiday.backup.png"},
      {"/pics/a.bmp", "100%", "_%d", TargetFormat::Png, "100%a_%d.png"},
      {"/pics/photo.png", "pre_", "_suf", TargetFormat::Png, "pre_photo_suf.png"},
      {"/pics/photo.png", "", "", TargetFormat::Bmp, "photo.bmp"},
      {"/pics/photo.png", "", "", TargetFormat::Jpeg, "photo.jpg"},
      {"/pics/Photo.JPG", "", "", TargetFormat::Png, "Photo.png"},
      // Removal is case-sensitive: only ".jpg" goes, ".JPG" stays.
      {"/pics/a.JPG.jpg", "", "", TargetFormat::Png, "a.JPG.png"},
      {"/pics/aa.a.a", "", "", TargetFormat::Bmp, "aa.bmp"},
      // No extension: the name stays whole; a dot in the folder is no extension.
      {"/pics/README", "", "", TargetFormat::Jpeg, "README.jpg"},
      {"/my.pics/photo", "", "_1", TargetFormat::Png, "photo_1.png"},
      // '\' is an ordinary character of a name.
      {"/pics/a\\b.png", "", "", TargetFormat::Bmp, "a\\b.bmp"},
      {"/pics/.png", "x", "", TargetFormat::Jpeg, "x.jpg"},
      {"relative.ppm", "", "", TargetFormat::Png, "relative.png"},
      {"/pics/bild Ä ü.png", "ö_", "", TargetFormat::Jpeg, "ö_bild Ä ü.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(TargetFileName(c.source, c.prefix, c.suffix, c.format), c.expected);
  }
}

TEST(OutputNamingTest, FormatIndexAndExtension) {
  struct Case {
    int index;
    bool valid;
    const char* extension;
  };
  const Case cases[] = {
      {0, true, ".bmp"}, {1, true, ".png"}, {2, true, ".jpg"}, {-1, false, ""}, {3, false, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    TargetFormat format = TargetFormat::Bmp;
    ASSERT_EQ(TargetFormatFromIndex(c.index, &format), c.valid);
    if (c.valid) {
      EXPECT_EQ(TargetExtension(format), c.extension);
    }
  }
}

TEST(OutputNamingTest, FullTargetPathAddsOneSeparator) {
  EXPECT_EQ(FullTargetPath("/out", "x.png"), "/out/x.png");
  EXPECT_EQ(FullTargetPath("/out/", "x.png"), "/out/x.png");
  EXPECT_EQ(FullTargetPath("out", "x.png"), "out/x.png");
  EXPECT_EQ(FullTargetPath("", "x.png"), "/x.png");
}

// Index candidates are checked as full paths in the folder; the first free one wins.
TEST(OutputNamingTest, IndexedNameTakesTheFirstFreeIndex) {
  auto numbered = [](const std::string& base, int from, int to, const std::string& ext) {
    std::set<std::string> taken;
    for (int k = from; k <= to; ++k) {
      std::string digits = std::to_string(k);
      if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
      digits += ext;
      taken.insert(base + digits);
    }
    return taken;
  };
  struct Case {
    const char* label;
    const char* name;
    const char* folder;
    std::set<std::string> taken;
    const char* expected;
  };
  const Case cases[] = {
      {"first index", "pre_photo_suf.png", "/o", {"/o/pre_photo_suf.png"}, "pre_photo_suf0001.png"},
      {"skips taken", "a.png", "/o", {"/o/a.png", "/o/a0001.png"}, "a0002.png"},
      {"folder with separator", "a.png", "/o/", {"/o/a0001.png"}, "a0002.png"},
      {"other folder does not count", "a.png", "/p", {"/o/a0001.png"}, "a0001.png"},
      {"no extension", "README", "/o", {}, "README0001"},
      {"extension removed everywhere", "x.png.png", "/o", {}, "x0001.png"},
      {"after 9999 comes 10000", "a.png", "/o", numbered("/o/a", 1, 9999, ".png"), "a10000.png"},
      {"all taken", "a.png", "/o", numbered("/o/a", 1, 10000, ".png"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    int calls = 0;
    const auto name = MakeIndexedName(c.name, c.folder, [&](const std::string& full) {
      ++calls;
      return c.taken.count(full) > 0;
    });
    EXPECT_EQ(name, c.expected);
    EXPECT_LE(calls, 10000);
  }
}

TEST(OutputNamingTest, FileExistsMeansAFileNotAFolder) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string root = dir.path().toStdString();
  test::WriteFile(root + "/a.png", "x");
  std::filesystem::create_directory(root + "/folder.png");
  EXPECT_TRUE(FileExists(root + "/a.png"));
  EXPECT_FALSE(FileExists(root + "/folder.png"));
  EXPECT_FALSE(FileExists(root + "/missing.png"));
  EXPECT_FALSE(FileExists(""));
}

}  // namespace
}  // namespace fexo
