// Where a converted file goes: the policies on real folders holding files, links and names the
// run itself still needs, and writes that fail with the system's reason and leave nothing behind.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <functional>

#include "engine/FileConversion.h"
#include "engine/OutputNaming.h"
#include "engine/PictureIO.h"
#include "engine/TargetChoice.h"
#include "platform/Path.h"
#include "tests/support/ConvertTestSupport.h"

namespace fexo {
namespace {

namespace fs = std::filesystem;
using test::FolderEntries;
using test::ReadFile;
using test::WriteFile;

TNamePolicy Policy(bool overwrite) {
  return overwrite ? TNamePolicy::Overwrite : TNamePolicy::Index;
}

QImage Picture(QRgb colour, int size = 4) {
  QImage image(size, size, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

class TargetChoiceTest : public ::testing::Test {
 public:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  std::string Path(const std::string& name) const { return dir_.path().toStdString() + "/" + name; }

  // Encodes a picture into a temporary file in the folder, ready for its turn.
  TTargetFile Encoded(const std::string& folder, QRgb colour = qRgb(0, 0, 255)) {
    TTargetFile file;
    TError error;
    EXPECT_TRUE(
        EncodeToTemporary(Picture(colour), Settings("png"), folder, folder + "/x.png", file, error))
        << error.Message();
    return file;
  }

  static TConversionSettings Settings(const char* format) {
    TConversionSettings settings;
    settings.format = &test::Format(format);
    return settings;
  }

 protected:
  QTemporaryDir dir_;
};

TEST_F(TargetChoiceTest, PoliciesNeverFollowALinkNorTakeANameTheRunNeeds) {
  struct Case {
    const char* label;
    bool overwrite;
    std::function<void(TargetChoiceTest&, TRunNames&)> prepare;  // in folder "out"
    std::string ownSource;                                       // relative to the test folder
    std::string expectedName;                                    // where the new file goes
    bool noted;
  };
  const Case cases[] = {
      {"index, free name", false, [](auto&, auto&) {}, "", "a.png", false},
      {"index, name taken", false,
       [](TargetChoiceTest& t, TRunNames&) { WriteFile(t.Path("out/a.png"), "old"); }, "",
       "a0001.png", false},
      {"index, link to a file outside counts as taken", false,
       [](TargetChoiceTest& t, TRunNames&) {
         fs::create_symlink(t.Path("outside/secret.txt"), t.Path("out/a.png"));
       },
       "", "a0001.png", false},
      {"index, dangling link counts as taken", false,
       [](TargetChoiceTest& t, TRunNames&) {
         fs::create_symlink(t.Path("outside/new.txt"), t.Path("out/a.png"));
       },
       "", "a0001.png", false},
      {"overwrite replaces the link itself", true,
       [](TargetChoiceTest& t, TRunNames&) {
         fs::create_symlink(t.Path("outside/secret.txt"), t.Path("out/a.png"));
       },
       "", "a.png", false},
      {"overwrite replaces a dangling link itself", true,
       [](TargetChoiceTest& t, TRunNames&) {
         fs::create_symlink(t.Path("outside/new.txt"), t.Path("out/a.png"));
       },
       "", "a.png", false},
      {"overwrite keeps a source another file still reads", true,
       [](TargetChoiceTest& t, TRunNames& names) {
         WriteFile(t.Path("out/a.png"), "old");
         names.AddSource(t.Path("out/../out/a.png"));
       },
       "", "a0001.png", true},
      {"overwrite replaces its own source", true,
       [](TargetChoiceTest& t, TRunNames& names) {
         WriteFile(t.Path("out/a.png"), "old");
         names.AddSource(t.Path("out/a.png"));
       },
       "out/a.png", "a.png", false},
      {"overwrite keeps its own source when it is queued twice", true,
       [](TargetChoiceTest& t, TRunNames& names) {
         WriteFile(t.Path("out/a.png"), "old");
         names.AddSource(t.Path("out/a.png"));
         names.AddSource(t.Path("out/a.png"));
       },
       "out/a.png", "a0001.png", true},
      {"overwrite never writes one name twice in a run", true,
       [](TargetChoiceTest& t, TRunNames& names) {
         WriteFile(t.Path("out/a.png"), "first");
         names.AddWritten(t.Path("out/a.png"));
       },
       "", "a0001.png", true},
  };
  for (const bool unnamed : {true, false})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (unnamed ? ", unnamed file" : ", hidden name"));
      TTargetFile::AllowUnnamedFiles(unnamed);
      fs::remove_all(Path("out"));
      fs::remove_all(Path("outside"));
      fs::create_directories(Path("out"));
      fs::create_directories(Path("outside"));
      WriteFile(Path("outside/secret.txt"), "secret");
      TRunNames names;
      c.prepare(*this, names);
      TTargetFile file = Encoded(Path("out"));
      const TargetOutcome outcome =
          PlaceTarget(file, Path("out"), "a.png", Policy(c.overwrite),
                      c.ownSource.empty() ? "" : Path(c.ownSource), names);
      EXPECT_TRUE(outcome.placed) << (outcome.error ? outcome.error->Message() : "");
      EXPECT_EQ(outcome.target, Path("out/" + c.expectedName));
      EXPECT_EQ(!outcome.note.empty(), c.noted) << outcome.note;
      EXPECT_TRUE(file.Empty());
      const std::string target = Path("out/" + c.expectedName);
      EXPECT_FALSE(fs::is_symlink(target));
      EXPECT_EQ(QImage::fromData(ReadFile(target)).pixel(0, 0), qRgb(0, 0, 255));
      EXPECT_EQ(FolderEntries(Path("outside")), std::vector<std::string>{"secret.txt"});
      EXPECT_EQ(ReadFile(Path("outside/secret.txt")), "secret");
      EXPECT_EQ(FolderEntries(Path("out")).size(), c.expectedName == "a.png" ? 1u : 2u);
    }
  TTargetFile::AllowUnnamedFiles(true);
}

TEST_F(TargetChoiceTest, IndexPolicyTakesTheNextNameWhenOneIsTakenMeanwhile) {
  fs::create_directories(Path("out"));
  TRunNames names;
  // Another program makes a0001.png between the look at the names and the placing: the look
  // finds a.png taken only, so the placing meets a0001.png taken and moves on.
  WriteFile(Path("out/a.png"), "old");
  TTargetFile first = Encoded(Path("out"), qRgb(1, 2, 3));
  ASSERT_EQ(first.PlaceAt(Path("out/a0001.png"), false), 0);
  TTargetFile second = Encoded(Path("out"));
  EXPECT_EQ(second.PlaceAt(Path("out/a0001.png"), false), EEXIST);
  const TargetOutcome outcome =
      PlaceTarget(second, Path("out"), "a.png", TNamePolicy::Index, "", names);
  EXPECT_EQ(outcome.target, Path("out/a0002.png"));
  EXPECT_EQ(QImage::fromData(ReadFile(Path("out/a0001.png"))).pixel(0, 0), qRgb(1, 2, 3));
  EXPECT_EQ(FolderEntries(Path("out")),
            (std::vector<std::string>{"a.png", "a0001.png", "a0002.png"}));
}

// A run of many files of one name does not probe every index again for each: it starts after
// those it found taken, on the disk or by its own files, and still looks at the disk from there.
// A name held only by a file still to be read is not passed for good.
TEST_F(TargetChoiceTest, IndexSearchOfARunStartsAfterTheIndicesItFoundTaken) {
  fs::create_directories(Path("out"));
  WriteFile(Path("out/a.png"), "old");
  TRunNames names;
  names.AddSource(Path("out/a0001.png"));  // queued, and gone from the disk meanwhile
  const auto place = [&](QRgb colour) {
    TTargetFile file = Encoded(Path("out"), colour);
    const TargetOutcome outcome =
        PlaceTarget(file, Path("out"), "a.png", TNamePolicy::Index, "", names);
    EXPECT_TRUE(outcome.placed);
    names.AddWritten(outcome.target);
    return path::FileName(outcome.target);
  };
  EXPECT_EQ(place(qRgb(1, 0, 0)), "a0002.png");
  names.SourceDone(Path("out/a0001.png"));
  EXPECT_EQ(place(qRgb(2, 0, 0)), "a0001.png");
  EXPECT_EQ(place(qRgb(3, 0, 0)), "a0003.png");
  WriteFile(Path("out/a0004.png"), "another program's");
  EXPECT_EQ(place(qRgb(4, 0, 0)), "a0005.png");
  // An index freed by another program during the run is not gone back to.
  fs::remove(Path("out/a0001.png"));
  EXPECT_EQ(place(qRgb(5, 0, 0)), "a0006.png");
  EXPECT_EQ(ReadFile(Path("out/a0004.png")), "another program's");
}

// The index search through the placing itself: the first free index, 10000 after 9999, and a
// refusal naming the plain target once every index up to 10000 is taken.
TEST_F(TargetChoiceTest, IndexSearchGoesUpTo10000AndTellsWhenAllAreTaken) {
  fs::create_directories(Path("many"));
  WriteFile(Path("many/a.png"), "old");
  for (int k = 1; k <= 9999; ++k) WriteFile(Path("many/" + IndexedName("a.png", k)), "");
  TTargetFile last = Encoded(Path("many"));
  const TargetOutcome at10000 =
      PlaceTarget(last, Path("many"), "a.png", TNamePolicy::Index, "", TRunNames());
  EXPECT_TRUE(at10000.placed);
  EXPECT_EQ(at10000.target, Path("many/a10000.png"));

  TTargetFile none = Encoded(Path("many"));
  const TargetOutcome full =
      PlaceTarget(none, Path("many"), "a.png", TNamePolicy::Index, "", TRunNames());
  EXPECT_FALSE(full.placed);
  ASSERT_TRUE(full.error.has_value());
  EXPECT_EQ(full.error->Message(),
            "Cannot write \"" + Path("many/a.png") + "\": every indexed name up to 10000 is taken");
  EXPECT_TRUE(none.Empty());
  EXPECT_EQ(FolderEntries(Path("many")).size(), 10001u);

  // With one gap below, the gap is taken: the search starts from the first index.
  fs::remove(Path("many/a0042.png"));
  TTargetFile gap = Encoded(Path("many"));
  EXPECT_EQ(PlaceTarget(gap, Path("many"), "a.png", TNamePolicy::Index, "", TRunNames()).target,
            Path("many/a0042.png"));
}

// Each failure is told with the system's own reason and leaves no file behind: no partial
// target, no temporary file.
TEST_F(TargetChoiceTest, FailedWritesTellTheSystemsReasonAndLeaveNothing) {
  QImage noise(300, 300, QImage::Format_RGB32);
  quint32 seed = 7;
  for (int y = 0; y < noise.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(noise.scanLine(y));
    for (int x = 0; x < noise.width(); ++x) line[x] = (seed = seed * 1664525u + 1013904223u);
  }
  fs::create_directories(Path("plain"));
  WriteFile(Path("file"), "a file, not a folder");
  test::SmallDisk disk(Path("full"), 64L * 1024);
  struct Case {
    const char* label;
    std::string folder;
    std::string name;
    std::string reason;
    bool usable;
  };
  const Case cases[] = {
      {"full disk", Path("full"), "a.png", "No space left on device", disk.Usable()},
      {"missing folder", Path("missing"), "a.png", "No such file or directory", true},
      {"folder that is a file", Path("file"), "a.png", "Not a directory", true},
      {"name too long", Path("plain"), std::string(300, 'n') + ".png", "File name too long", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (!c.usable) {
      std::cout << "[  SKIPPED ] " << c.label << ": cannot mount a small disk here\n";
      continue;
    }
    for (bool overwrite : {false, true}) {
      TError error;
      TTargetFile file;
      TargetOutcome outcome;
      const std::string target = PlainTarget(c.folder, c.name);
      if (EncodeToTemporary(noise, Settings("bmp"), c.folder, target, file, error)) {
        outcome = PlaceTarget(file, c.folder, c.name, Policy(overwrite), "", TRunNames());
        ASSERT_TRUE(outcome.error.has_value());
        error = *outcome.error;
      }
      EXPECT_FALSE(outcome.placed);
      EXPECT_EQ(error.kind, TErrorKind::Write);
      EXPECT_EQ(error.Message(), "Cannot write \"" + target + "\": " + c.reason);
      if (fs::is_directory(c.folder)) {
        EXPECT_TRUE(FolderEntries(c.folder).empty());
      }
    }
  }
  // Too large for the process's file size limit: the same, with the system's reason for it.
  TError error;
  TTargetFile file;
  {
    test::FileSizeLimit limit(16L * 1024);
    EXPECT_FALSE(EncodeToTemporary(noise, Settings("bmp"), Path("plain"), "t.bmp", file, error));
  }
  EXPECT_EQ(error.Message(), "Cannot write \"t.bmp\": File too large");
  EXPECT_TRUE(FolderEntries(Path("plain")).empty());
}

// Hidden files that processes of this machine left when they were killed go; a living run's,
// another machine's, a link of that name and the user's own files stay.
TEST_F(TargetChoiceTest, LeftoversOfKilledRunsGoAndNothingElse) {
  fs::create_directories(Path("left"));
  TTargetFile::AllowUnnamedFiles(false);
  TTargetFile living = Encoded(Path("left"));
  TTargetFile::AllowUnnamedFiles(true);
  const std::string ours = FolderEntries(Path("left")).at(0);
  const std::string prefix = ".tovFeXo-" + std::to_string(::getpid());
  ASSERT_EQ(ours.rfind(prefix + "-", 0), 0u) << ours;
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string dead = ".tovFeXo-" + std::to_string(child) + ours.substr(prefix.size());
  // The same owner and machine, another random part: a link standing where a leftover could.
  const std::string deadLink = dead.substr(0, dead.size() - 17) + "linklinklink.part";
  const std::string elsewhere =
      ".tovFeXo-" + std::to_string(child) + "-elsewhere-abcdefghijkl.part";
  WriteFile(Path("left/" + dead), "left by a killed run");
  WriteFile(Path("left/" + elsewhere), "written on another machine");
  WriteFile(Path("left/photo.png"), "the user's");
  fs::create_symlink(Path("left/photo.png"), Path("left/" + deadLink));
  EXPECT_EQ(RemoveLeftoversOfDeadRuns(Path("left")), 1u);
  std::vector<std::string> expected = {deadLink, elsewhere, ours, "photo.png"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FolderEntries(Path("left")), expected);
  EXPECT_EQ(ReadFile(Path("left/photo.png")), "the user's");
}

// Encoded work waits for its turn without a name in the folder, so a process killed before the
// turn leaves nothing; where unnamed files cannot be made it waits under a hidden name. Either
// way, work discarded or dropped leaves nothing.
TEST_F(TargetChoiceTest, WorkWaitingForItsTurnLeavesNothingWhenDiscarded) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed files" : "hidden names");
    TTargetFile::AllowUnnamedFiles(unnamed);
    fs::remove_all(Path("out"));
    fs::create_directories(Path("out"));
    if (unnamed && !test::UnnamedFilesPossible(Path("out"))) continue;  // this file system has none
    {
      TTargetFile dropped = Encoded(Path("out"));
      const std::vector<std::string> waiting = FolderEntries(Path("out"));
      if (unnamed) {
        EXPECT_TRUE(waiting.empty());
      } else {
        ASSERT_EQ(waiting.size(), 1u);
        EXPECT_TRUE(IsTemporaryFileName(waiting[0]));
      }
    }
    TTargetFile discarded = Encoded(Path("out"));
    discarded.Discard();
    EXPECT_TRUE(discarded.Empty());
    EXPECT_TRUE(FolderEntries(Path("out")).empty());
    // Put in place under either policy, the file has its name and nothing else is left; a file
    // replaced passes on its permissions.
    for (const bool overwrite : {false, true}) {
      if (overwrite)
        fs::permissions(Path("out/a.png"), fs::perms::owner_read | fs::perms::owner_write);
      TTargetFile placed = Encoded(Path("out"), qRgb(0, 255, overwrite ? 255 : 0));
      EXPECT_EQ(placed.PlaceAt(Path("out/a.png"), overwrite), 0);
      EXPECT_TRUE(placed.Empty());
      EXPECT_EQ(FolderEntries(Path("out")), std::vector<std::string>{"a.png"});
      EXPECT_EQ(QImage::fromData(ReadFile(Path("out/a.png"))).pixel(0, 0),
                qRgb(0, 255, overwrite ? 255 : 0));
      if (overwrite) {
        EXPECT_EQ(fs::status(Path("out/a.png")).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
      }
    }
    TTargetFile refused = Encoded(Path("out"));
    EXPECT_EQ(refused.PlaceAt(Path("out/a.png"), false), EEXIST);
    refused.Discard();
    EXPECT_EQ(FolderEntries(Path("out")), std::vector<std::string>{"a.png"});
  }
  TTargetFile::AllowUnnamedFiles(true);
}

}  // namespace
}  // namespace fexo
