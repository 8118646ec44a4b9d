// The settings file of the window's remembered choices: written and read back, damaged and foreign
// files, values refused one by one, and the atomic write.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>

#include "converter/WindowChoices.h"
#include "engine/PictureFormat.h"

namespace fexo::test {
namespace {

// Returns the writable format whose first extension equals the one given, or null when none does;
// the tests compare formats by pointer.
const TPictureFormat* Writable(std::string_view extension) {
  for (const TPictureFormat* format : WritableFormats()) {
    if (format->ExtensionList().front() == extension) return format;
  }
  return nullptr;
}

// Every choice away from its default.
TWindowChoices EveryChoiceSet() {
  // The values test escaping: a backslash and a tab in the prefix, bytes above 0x7F in the suffix,
  // and a newline and a control byte in the folder.
  TWindowChoices c;
  TConversionSettings& s = c.settings;
  s.format = Writable("png");
  s.namePolicy = TNamePolicy::Overwrite;
  s.prefix = "web \\ \t_";
  s.suffix = "_s\xC3\xA9";
  s.place = TOutputPlace::Folder;
  s.outputFolder = "/home/u/Pictures/out\nnew\x01";
  s.quality = 90;
  s.lossless = true;
  s.pngCompression = TPngCompression::Smallest;
  // Width 1600, height 1200, and the last flag, which the refusal lines below call "enlarge".
  s.resize = {TResizeMode::Fit, 1600, 1200, true};
  s.keepTree = true;
  s.keepDates = true;
  s.stripMetadata = true;
  // skipExisting is set together with the Overwrite name policy, so that EffectiveSettings can be
  // checked for which one wins.
  c.skipExisting = true;
  c.includeSubFolders = true;
  return c;
}

TEST(WindowChoicesTest, EveryChoiceIsWrittenAndReadBack) {
  const TWindowChoices written = EveryChoiceSet();
  const std::string text = FormatWindowChoices(written);
  // The first line names the kind of file and its version, 1; reading refuses any other version.
  EXPECT_TRUE(text.starts_with("tovFeXo settings 1\n")) << text;
  // The tab in the prefix must not appear raw; control characters are written as escapes.
  EXPECT_EQ(text.find('\t'), std::string::npos) << "control characters are escaped";
  const TChoicesRead read = ParseWindowChoices(text);
  // An empty damage and an empty refused list mean the file was whole and every value was taken.
  EXPECT_EQ(read.damage, "");
  EXPECT_EQ(read.refused, "");
  const TConversionSettings& s = read.choices.settings;
  EXPECT_EQ(s.format, Writable("png"));
  EXPECT_EQ(s.namePolicy, TNamePolicy::Overwrite);
  EXPECT_EQ(s.prefix, written.settings.prefix);
  EXPECT_EQ(s.suffix, written.settings.suffix);
  EXPECT_EQ(s.place, TOutputPlace::Folder);
  EXPECT_EQ(s.outputFolder, written.settings.outputFolder);
  EXPECT_EQ(s.quality, 90);
  EXPECT_TRUE(s.lossless);
  EXPECT_EQ(s.pngCompression, TPngCompression::Smallest);
  EXPECT_EQ(s.resize, (TResize{TResizeMode::Fit, 1600, 1200, true}));
  EXPECT_TRUE(s.keepTree);
  EXPECT_TRUE(s.keepDates);
  EXPECT_TRUE(s.stripMetadata);
  EXPECT_TRUE(read.choices.skipExisting);
  EXPECT_TRUE(read.choices.includeSubFolders);
  // Formatting what was read gives back the very same text, so no value changes in a round trip.
  EXPECT_EQ(FormatWindowChoices(read.choices), text);
  // The stored policy stays Overwrite, but EffectiveSettings makes it Skip because skipExisting is
  // set.
  EXPECT_EQ(EffectiveSettings(read.choices).namePolicy, TNamePolicy::Skip);
}

TEST(WindowChoicesTest, BytesThatAreNoUtf8InATextSurviveTheRoundTrip) {
  TWindowChoices written;
  // These bytes are no UTF-8, yet the read below finds no damage, and reading refuses text that is
  // not UTF-8, so the writer must escape them.
  written.settings.outputFolder = "/pics/\xFF\xC3(";
  const TChoicesRead read = ParseWindowChoices(FormatWindowChoices(written));
  EXPECT_EQ(read.damage, "");
  EXPECT_EQ(read.choices.settings.outputFolder, written.settings.outputFolder);
}

// A file that is not ours or is damaged gives every default and says why.
TEST(WindowChoicesTest, AForeignOrDamagedFileGivesTheDefaults) {
  const std::string good = FormatWindowChoices(EveryChoiceSet());
  struct Case {
    const char* label;
    std::string text;
    std::string damage;
  };
  const Case cases[] = {
      {"empty", "", "it is not a tovFeXo settings file"},
      {"another program's", "[General]\nquality=50\n", "it is not a tovFeXo settings file"},
      {"a picture", std::string("\x89PNG\r\n\x1A\n", 8), "it is not UTF-8 text"},
      {"a later version", "tovFeXo settings 2\nquality=50\n",
       "it was written by another version of tovFeXo"},
      {"not UTF-8", "tovFeXo settings 1\nprefix=\xC0\xAF\n", "it is not UTF-8 text"},
      {"a NUL byte", good + std::string("prefix=a\0b\n", 11), "it holds a NUL byte"},
      {"a line without =", good + "quality 50\n", "line 20 is not \"name=value\""},
      {"a repeated name", good + "quality=50\n", "line 20 repeats \"quality\""},
      {"too large", good + "#" + std::string(kMaxChoicesFileBytes, 'x') + "\n",
       "it is larger than 64 KiB"},
  };
  // Damage anywhere drops every value, even the good lines before the bad one, so each case must
  // format exactly as the defaults.
  const std::string defaults = FormatWindowChoices(TWindowChoices{});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const TChoicesRead read = ParseWindowChoices(c.text);
    EXPECT_EQ(read.damage, c.damage);
    // Nothing is refused one by one, as no single value was weighed.
    EXPECT_EQ(read.refused, "");
    EXPECT_EQ(FormatWindowChoices(read.choices), defaults);
  }
}

// A value that cannot be used leaves its choice at the default; the others are taken.
TEST(WindowChoicesTest, ValuesOutOfRangeAreRefusedOneByOne) {
  struct Case {
    const char* lines;
    const char* refused;
  };
  // A refused resize value takes all four resize values back to their defaults together, the name
  // at fault first: 70000 names resizeHeight ahead of resize.
  const Case cases[] = {
      {"quality=0\n", "quality"},
      {"quality=101\n", "quality"},
      {"quality=-5\n", "quality"},
      {"quality=abc\n", "quality"},
      {"quality=99999999999999\n", "quality"},
      {"format=gif\n", "format"},
      {"namePolicy=skip\n", "namePolicy"},
      {"prefix=../a/\n", "prefix"},
      {"suffix=bad\\q\n", "suffix"},
      {"outputFolder=ends in \\\n", "outputFolder"},
      {"keepDates=yes\n", "keepDates"},
      {"pngCompression=best\n", "pngCompression"},
      {"resize=long-edge\nresizeWidth=0\n", "resize, resizeWidth, resizeHeight, enlarge"},
      {"resize=percent\nresizeWidth=1001\n", "resize, resizeWidth, resizeHeight, enlarge"},
      {"resize=fit\nresizeWidth=100\nresizeHeight=70000\n",
       "resizeHeight, resize, resizeWidth, enlarge"},
      {"resize=sideways\n", "resize"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    // Each case follows a header, two good values, a comment line, and a name, "later", that
    // reading must pass over without refusing it.
    const std::string text =
        std::string("tovFeXo settings 1\nlossless=true\nkeepTree=true\n# kept\nlater=1\n") +
        c.lines;
    const TChoicesRead read = ParseWindowChoices(text);
    EXPECT_EQ(read.damage, "");
    EXPECT_EQ(read.refused, c.refused);
    // The good values around it are taken, names of later versions passed over.
    EXPECT_TRUE(read.choices.settings.lossless);
    EXPECT_TRUE(read.choices.settings.keepTree);
    const TWindowChoices defaults;
    // The refused value and the values the text never sets keep their defaults.
    EXPECT_EQ(read.choices.settings.format, defaults.settings.format);
    EXPECT_EQ(read.choices.settings.quality, defaults.settings.quality);
    EXPECT_EQ(read.choices.settings.resize, defaults.settings.resize);
    // The only prefix line in any case is "../a/", which is refused, so the prefix stays empty.
    EXPECT_EQ(read.choices.settings.prefix, "");
    EXPECT_FALSE(read.choices.settings.keepDates);
  }
}

class WindowChoicesFileTest : public ::testing::Test {
 protected:
  std::string Path(const char* relative) const {
    return dir.filePath(QString::fromLatin1(relative)).toStdString();
  }
  // A fresh temporary folder for each test, so the paths under it start out missing.
  QTemporaryDir dir;
};

TEST_F(WindowChoicesFileTest, AMissingFileGivesTheDefaultsWithoutAWord) {
  // Neither the file nor its folder exists; a missing file is no damage, so the defaults come
  // without a reason.
  const TChoicesRead read = ReadWindowChoices(Path("tovarel/tovFeXo.conf"));
  EXPECT_EQ(read.damage, "");
  EXPECT_EQ(FormatWindowChoices(read.choices), FormatWindowChoices(TWindowChoices{}));
}

TEST_F(WindowChoicesFileTest, AFileThatCannotBeReadGivesTheDefaultsAndWhy) {
  const std::string path = Path("tovFeXo.conf");
  // A folder is made at the file's own path, so there is something there but nothing that can be
  // read as a file.
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path)));
  EXPECT_EQ(ReadWindowChoices(path).damage, "it is not a regular file");
}

TEST_F(WindowChoicesFileTest, WrittenWholeForTheUserAloneAndReadBack) {
  const std::string path = Path("config/tovarel/tovFeXo.conf");
  // The parent folders config/tovarel are made by the write itself; an empty reason means it
  // succeeded.
  ASSERT_EQ(WriteWindowChoices(path, EveryChoiceSet()), "") << "the folders are made";
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // Mode 0600: read and write for the owner only, with no rights for the group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const TChoicesRead read = ReadWindowChoices(path);
  EXPECT_EQ(read.damage, "");
  EXPECT_EQ(FormatWindowChoices(read.choices), FormatWindowChoices(EveryChoiceSet()));
  // Hidden files are listed too, so a temporary file left by the write would show here.
  EXPECT_EQ(QDir(dir.filePath("config/tovarel")).entryList(QDir::Files | QDir::Hidden),
            QStringList{"tovFeXo.conf"})
      << "no temporary file is left beside it";
}

TEST_F(WindowChoicesFileTest, AFailedWriteLeavesTheOldFileAsItWas) {
  const std::string path = Path("tovFeXo.conf");
  ASSERT_EQ(WriteWindowChoices(path, TWindowChoices{}), "");
  // A folder where the new file is to be renamed to: the rename fails after the whole write.
  const std::string blocked = Path("blocked.conf");
  // A non-empty folder named blocked.conf sits where the new file is to be renamed to, so the
  // rename fails.
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(blocked + "/x")));
  const std::string why = WriteWindowChoices(blocked, EveryChoiceSet());
  EXPECT_NE(why.find("cannot be written"), std::string::npos) << why;
  // After the failed write only the first file remains: nothing temporary is left in the folder.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"tovFeXo.conf"});
  // A folder that cannot be made: its place is taken by a file.
  const std::string under = Path("tovFeXo.conf/tovarel/tovFeXo.conf");
  // The path runs through the existing file as if it were a folder, so the folder cannot be made
  // and the reason says so.
  EXPECT_NE(WriteWindowChoices(under, EveryChoiceSet()).find("cannot be made"), std::string::npos);
  // The file whose place was wanted for a folder still holds the defaults written first.
  EXPECT_EQ(FormatWindowChoices(ReadWindowChoices(path).choices),
            FormatWindowChoices(TWindowChoices{}));
}

TEST_F(WindowChoicesFileTest, ADamagedFileIsKeptBesideWhenReplaced) {
  const std::string path = Path("tovFeXo.conf");
  QFile damaged(QString::fromStdString(path));
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
  damaged.write("not ours\n");
  damaged.close();
  // The third argument is where the old file is kept; an empty reason means both the keeping and
  // the write succeeded.
  ASSERT_EQ(WriteWindowChoices(path, EveryChoiceSet(), path + ".bad"), "");
  QFile kept(QString::fromStdString(path + ".bad"));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  // The old file's bytes are kept as they were, and the new file in its place reads without
  // damage.
  EXPECT_EQ(kept.readAll(), "not ours\n");
  EXPECT_EQ(ReadWindowChoices(path).damage, "");
}

}  // namespace
}  // namespace fexo::test
