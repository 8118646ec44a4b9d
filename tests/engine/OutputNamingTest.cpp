// Output naming rules: target names, full target paths and indexed names.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>

#include "engine/ConversionSettings.h"
#include "engine/OutputNaming.h"
#include "tests/support/ConvertTestSupport.h"

namespace fexo {
namespace {

// As the cases show, TargetFileName takes the name after the last '/', removes the target format's
// extension and its repeats (matched case-sensitively), then joins prefix, base, suffix and the
// written extension; "holiday.jpg.backup.jpg" with prefix "x_" to PNG gives
// "x_holiday.backup.png".
TEST(OutputNamingTest, TargetFileNameJoinsPrefixBaseSuffixAndExtension) {
  struct Case {
    const char* source;
    const char* prefix;
    const char* suffix;
    const char* format;
    const char* expected;
  };
  const Case cases[] = {
      {"/pics/holiday.jpg.backup.jpg", "x_", "", "png", "x_holiday.backup.png"},
      {"/pics/a.bmp", "100%", "_%d", "png", "100%a_%d.png"},
      {"/pics/photo.png", "pre_", "_suf", "png", "pre_photo_suf.png"},
      {"/pics/photo.png", "", "", "bmp", "photo.bmp"},
      {"/pics/photo.png", "", "", "jpg", "photo.jpg"},
      {"/pics/Photo.JPG", "", "", "png", "Photo.png"},
      // Removal is case-sensitive: only ".jpg" goes, ".JPG" stays.
      {"/pics/a.JPG.jpg", "", "", "png", "a.JPG.png"},
      {"/pics/aa.a.a", "", "", "bmp", "aa.bmp"},
      // No extension: the name stays whole; a dot in the folder is no extension.
      {"/pics/README", "", "", "jpg", "README.jpg"},
      {"/my.pics/photo", "", "_1", "png", "photo_1.png"},
      // '\' is an ordinary character of a name.
      {"/pics/a\\b.png", "", "", "bmp", "a\\b.bmp"},
      {"/pics/.png", "x", "", "jpg", "x.jpg"},
      {"relative.ppm", "", "", "png", "relative.png"},
      {"/pics/bild Ä ü.png", "ö_", "", "jpg", "ö_bild Ä ü.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    TConversionSettings settings;
    // The settings must point to a row of the format table, which test::Format supplies.
    settings.format = &test::Format(c.format);
    settings.prefix = c.prefix;
    settings.suffix = c.suffix;
    EXPECT_EQ(TargetFileName(c.source, settings), c.expected);
  }
}

// A '/' is added only when the folder lacks one, so "/out/" does not become "/out//"; an empty
// folder yields "/x.png".
TEST(OutputNamingTest, FullTargetPathAddsOneSeparator) {
  EXPECT_EQ(FullTargetPath("/out", "x.png"), "/out/x.png");
  EXPECT_EQ(FullTargetPath("/out/", "x.png"), "/out/x.png");
  EXPECT_EQ(FullTargetPath("out", "x.png"), "out/x.png");
  EXPECT_EQ(FullTargetPath("", "x.png"), "/x.png");
}

// The index is zero-padded to four digits, and wider numbers are kept whole; a name without an
// extension gets the digits at its end.
TEST(OutputNamingTest, IndexedNameHasAtLeastFourDigitsBeforeTheExtension) {
  EXPECT_EQ(IndexedName("pre_photo_suf.png", 1), "pre_photo_suf0001.png");
  EXPECT_EQ(IndexedName("a.png", 9999), "a9999.png");
  EXPECT_EQ(IndexedName("a.png", 10000), "a10000.png");
  EXPECT_EQ(IndexedName("README", 12), "README0012");
  // Repeated copies of the extension collapse to one, as in TargetFileName.
  EXPECT_EQ(IndexedName("x.png.png", 1), "x0001.png");
}

TEST(OutputNamingTest, FileExistsMeansAFileNotAFolder) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string root = dir.path().toStdString();
  test::WriteFile(root + "/a.png", "x");
  // A folder carrying a picture's name must still count as absent.
  std::filesystem::create_directory(root + "/folder.png");
  EXPECT_TRUE(FileExists(root + "/a.png"));
  EXPECT_FALSE(FileExists(root + "/folder.png"));
  EXPECT_FALSE(FileExists(root + "/missing.png"));
  EXPECT_FALSE(FileExists(""));
}

}  // namespace
}  // namespace fexo
