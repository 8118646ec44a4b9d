// The desktop's Trash: records a file manager can restore from, names that never clash, the
// volume's own Trash on another file system, and a clear refusal where no Trash can hold a file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "platform/Trash.h"
#include "tests/support/ConvertTestSupport.h"

namespace fexo::platform {
namespace {

namespace fs = std::filesystem;

// Each test sees its own home Trash: SetUp points XDG_DATA_HOME at a data folder inside a fresh
// temporary directory, so the Trash lives under data/Trash there, and TearDown puts the earlier
// value back.
class TrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // getenv returns null when the variable is unset, and the previous value is then kept as an
    // empty string.
    const char* previous = std::getenv("XDG_DATA_HOME");
    previous_ = previous ? previous : "";
    ::setenv("XDG_DATA_HOME", Path("data").c_str(), 1);
    fs::create_directories(Path("data"));
  }
  void TearDown() override { ::setenv("XDG_DATA_HOME", previous_.c_str(), 1); }
  // Joins a name onto the temporary directory; names may contain slashes to reach into subfolders.
  std::string Path(const std::string& name) const { return dir_.path().toStdString() + "/" + name; }
  // Reads the .trashinfo record that the home Trash holds for a kept file of the given name.
  std::string Record(const std::string& name) const {
    return test::ReadFile(Path("data/Trash/info/" + name + ".trashinfo")).toStdString();
  }

  QTemporaryDir dir_;
  std::string previous_;
};

TEST_F(TrashTest, AFileIsKeptUnderAFreeNameWithARecordOfWhereItCameFrom) {
  // The parent folder name holds a space and a percent sign and the file name a non-ASCII letter,
  // so the record's Path line has to escape all of them.
  const std::string file = Path("Bilder 100%/ä photo.jpg");
  fs::create_directories(fs::path(file).parent_path());
  const std::regex date(R"(DeletionDate=\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\n$)");
  // The same path is written, kept and removed three times. The first copy takes the plain name
  // and each later one must avoid the earlier copies, giving ".2" and ".3" before the extension.
  for (const char* kept : {"ä photo.jpg", "ä photo.2.jpg", "ä photo.3.jpg"}) {
    SCOPED_TRACE(kept);
    // Writing the expected trash name as the content lets the read-back show which copy landed
    // under which name.
    test::WriteFile(file, kept);
    const TrashKept result = KeepInTrash(file);
    ASSERT_EQ(result.way, TrashKept::Way::Linked) << result.reason;
    EXPECT_EQ(result.trashedTo, Path("data/Trash/files/") + kept);
    EXPECT_EQ(test::ReadFile(result.trashedTo), kept);
    EXPECT_TRUE(fs::exists(file)) << "a second name leaves the file where it is";
    const std::string record = Record(kept);
    // The record must begin with the section header and the escaped Path line, and the regex
    // anchors the DeletionDate line at the very end.
    EXPECT_EQ(record.rfind("[Trash Info]\nPath=" + TrashPathText(file) + "\n", 0), 0u) << record;
    EXPECT_TRUE(std::regex_search(record, date)) << record;
    fs::remove(file);
  }
  // Slashes stay, a space becomes %20, a percent sign %25, and each byte of a non-ASCII character
  // gets its own escape.
  EXPECT_EQ(TrashPathText("/a b/100%/ä.jpg"), "/a%20b/100%25/%C3%A4.jpg");
}

TEST_F(TrashTest, TakingBackLeavesTheTrashAsItWas) {
  const std::string file = Path("a.png");
  test::WriteFile(file, "old");
  const TrashKept kept = KeepInTrash(file);
  ASSERT_EQ(kept.way, TrashKept::Way::Linked) << kept.reason;
  // Taking back must remove both the kept file and its record, so both Trash folders end empty.
  TakeBackFromTrash(file, kept);
  EXPECT_EQ(test::ReadFile(file), "old");
  EXPECT_TRUE(fs::is_empty(Path("data/Trash/files")));
  EXPECT_TRUE(fs::is_empty(Path("data/Trash/info")));
}

TEST_F(TrashTest, FoldersAndMissingFilesAreNotKept) {
  fs::create_directories(Path("folder"));
  // The relative path is refused just like the folder and the missing file.
  for (const std::string& p : {Path("folder"), Path("missing.png"), std::string("relative.png")}) {
    SCOPED_TRACE(p);
    const TrashKept kept = KeepInTrash(p);
    EXPECT_EQ(kept.way, TrashKept::Way::None);
    EXPECT_FALSE(kept.reason.empty());
  }
}

// A file on another file system goes to that volume's own Trash, its record relative to the
// volume's top; where that Trash cannot be made, the file is not kept and the reason says why.
TEST_F(TrashTest, AnotherVolumeUsesItsOwnTrashOrSaysWhyNot) {
  fs::create_directories(Path("volume"));
  test::SmallDisk disk(Path("volume"), 1L << 20);
  // Mounting needs rights the process may lack, so the case is skipped rather than failed.
  if (!disk.Usable()) GTEST_SKIP() << "cannot mount a small disk here";
  const std::string uid = std::to_string(::geteuid());
  fs::create_directories(Path("volume/sub"));
  test::WriteFile(Path("volume/sub/b.bmp"), "on the volume");
  const TrashKept kept = KeepInTrash(Path("volume/sub/b.bmp"));
  // Only a refusal fails here; which way the file was kept is not pinned.
  ASSERT_NE(kept.way, TrashKept::Way::None) << kept.reason;
  EXPECT_EQ(kept.trashedTo, Path("volume/.Trash-" + uid + "/files/b.bmp"));
  EXPECT_EQ(test::ReadFile(Path("volume/.Trash-" + uid + "/info/b.bmp.trashinfo"))
                .toStdString()
                .rfind("[Trash Info]\nPath=sub/b.bmp\n", 0),
            0u);
  EXPECT_FALSE(fs::exists(Path("data/Trash/files/b.bmp")));

  // Replacing the volume Trash folder with a regular file of the same name leaves no place to make
  // it. The next keep must then refuse, name that path and leave the original file untouched.
  fs::remove_all(Path("volume/.Trash-" + uid));
  test::WriteFile(Path("volume/.Trash-" + uid), "a file where the Trash would be");
  const TrashKept refused = KeepInTrash(Path("volume/sub/b.bmp"));
  EXPECT_EQ(refused.way, TrashKept::Way::None);
  EXPECT_NE(refused.reason.find(".Trash-" + uid), std::string::npos) << refused.reason;
  EXPECT_EQ(test::ReadFile(Path("volume/sub/b.bmp")), "on the volume");
}

}  // namespace
}  // namespace fexo::platform
