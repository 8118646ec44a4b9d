// What a path handed over by another start may bring into the queue: a readable picture, or the
// readable pictures directly in a folder; anything else refused with its reason.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "converter/HandedPath.h"

namespace fexo::test {
namespace {

TEST(HandedPath, TakesReadablePicturesAndFoldersOfThemAndRefusesTheRest) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string root = dir.path().toStdString();
  namespace fs = std::filesystem;
  for (const char* folder : {"pics/sub", "empty", "texts"})
    fs::create_directories(root + "/" + folder);
  for (const char* file :
       {"pics/a.png", "pics/B.JPG", "pics/notes.txt", "pics/sub/c.png", "texts/notes.txt"}) {
    std::ofstream(root + "/" + file) << "x";
  }
  ASSERT_EQ(::mkfifo((root + "/pipe.png").c_str(), 0600), 0);
  std::string binary = "/";
  for (int i = 1; i < 4095; ++i) binary += static_cast<char>(i % 255 + 1);

  const struct {
    const char* label;
    std::string path;
    std::vector<std::string> files;
    std::string refusal;
  } cases[] = {
      {"a picture", root + "/pics/a.png", {root + "/pics/a.png"}, ""},
      {"a folder: its pictures by name, not those below it",
       root + "/pics",
       {root + "/pics/B.JPG", root + "/pics/a.png"},
       ""},
      {"empty", "", {}, "the path is empty"},
      {"relative", "pics/a.png", {}, "the path is not absolute"},
      {"a NUL byte",
       root + std::string("/pics/a.png\0.txt", 16),
       {},
       "the path holds a NUL byte, which no file name can"},
      {"missing", root + "/pics/none.png", {}, "there is no such file or folder"},
      {"below a file", root + "/texts/notes.txt/a.png", {}, "there is no such file or folder"},
      {"a device", "/dev/zero", {}, "it is neither a regular file nor a folder"},
      {"a pipe", root + "/pipe.png", {}, "it is neither a regular file nor a folder"},
      {"not a picture",
       root + "/texts/notes.txt",
       {},
       "its extension is not one of a picture format tovFeXo reads"},
      {"a folder without pictures",
       root + "/texts",
       {},
       "the folder holds no picture tovFeXo can read"},
      {"an empty folder", root + "/empty", {}, "the folder holds no picture tovFeXo can read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const THandedFiles handed = CheckHandedPath(c.path);
    EXPECT_EQ(handed.files, c.files);
    EXPECT_EQ(handed.refusal, c.refusal);
  }
  // 4,095 bytes of anything are refused, whatever the system says of them.
  const THandedFiles junk = CheckHandedPath(binary);
  EXPECT_TRUE(junk.files.empty());
  EXPECT_FALSE(junk.refusal.empty());

  // A picture the user may not read; root reads everything, so only others can see it refused.
  if (::geteuid() != 0) {
    ::chmod((root + "/pics/a.png").c_str(), 0);
    EXPECT_EQ(CheckHandedPath(root + "/pics/a.png").refusal,
              "it cannot be read: Permission denied");
    EXPECT_EQ(CheckHandedPath(root + "/pics").files,
              std::vector<std::string>{root + "/pics/B.JPG"});
  }
}

}  // namespace
}  // namespace fexo::test
