// The real tovFeXo-cli on real files: argument errors, naming with several workers, damaged
// sources and exit codes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QColor>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "CliProcess.h"
#include "tests/support/ConvertTestSupport.h"

namespace fexo::cli::test {
namespace {

namespace fs = std::filesystem;

// A picture of one colour with some texture, so encoding it takes measurable time.
void WritePicture(const fs::path& file, int size, QColor colour, const char* format) {
  QImage image(size, size, QImage::Format_RGB32);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // The texture adds n, from 0 to 31, to each channel, capped at 255. For example, x=1 and y=1
      // give (20 ^ 1) & 31 = 21. At (0,0), n is 0, so the corner pixel is exactly the given
      // colour.
      const int n = ((x * 7 + y * 13) ^ (x * y)) & 0x1F;
      image.setPixel(x, y,
                     qRgb(std::min(255, colour.red() + n), std::min(255, colour.green() + n),
                          std::min(255, colour.blue() + n)));
    }
  }
  fs::create_directories(file.parent_path());
  // When the save fails, the ASSERT ends only this helper; the calling test goes on.
  ASSERT_TRUE(image.save(QString::fromStdString(file.string()), format)) << file;
}

void WriteBytes(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  // The temporary stream is flushed and closed at the end of this statement.
  std::ofstream(file, std::ios::binary) << bytes;
}

std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every file under root, by its path relative to root, with its bytes.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    // Keying by relative path lets two trees under different roots be compared with ==, which
    // checks both the names and the bytes.
    if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = ReadBytes(e.path());
  }
  return files;
}

// The colour near the top-left corner of a written picture.
QColor CornerColour(const fs::path& file) {
  const QImage image(QString::fromStdString(file.string()));
  // A file that cannot be read gives an invalid QColor, whose channels read as 0.
  return image.isNull() ? QColor() : QColor(image.pixel(0, 0));
}

// A gap below 40 per channel covers the texture (up to +31) and JPEG loss. For example,
// (231,31,31) is near (200,0,0).
bool Near(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
         std::abs(a.blue() - b.blue()) < 40;
}

class CliRun : public testing::Test {
 protected:
  // Each test gets a fresh temporary folder, and it is removed with the fixture.
  fs::path Root() const { return dir_.path().toStdString(); }
  QTemporaryDir dir_;
};

TEST_F(CliRun, ArgumentErrorsExitWithTwoAndTouchNothing) {
  WritePicture(Root() / "src/a.png", 8, Qt::red, "PNG");
  // The snapshot is taken once and checked after every case, so no argument error may create,
  // change or remove any file.
  const auto before = Tree(Root());
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--format", "gif", "src"},
      {"--jobs", "0", "src"},
      {"--prefix", "../", "src"},
      {"--output", "src/a.png", "src"},
      {"--output", "src/a.png/below", "src"},
      {"--frobnicate", "src"},
      {"--quality", "101", "src"},
      {"--resize", "0x0", "src"},
      {"--png-compression", "huge", "src"},
      {"--files-from", "missing-list.txt"},
  };
  for (const auto& args : cases) {
    std::string joined;
    for (const std::string& a : args) joined += a + " ";
    SCOPED_TRACE(joined);
    const CliResult r = RunCli(args, Root());
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("tovFeXo-cli: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
    EXPECT_EQ(Tree(Root()), before);
  }
  const CliResult help = RunCli({"--help"}, Root());
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("Usage: tovFeXo-cli"), std::string::npos);
  const CliResult version = RunCli({"--version"}, Root());
  EXPECT_EQ(version.exitCode, 0);
  // An rfind at position 0 that returns 0 is a starts-with check.
  EXPECT_EQ(version.out.rfind("tovFeXo-cli 1.", 0), 0u) << version.out;
}

// A missing output folder is made with its parents, as command lines do.
TEST_F(CliRun, AMissingOutputFolderIsMadeWithItsParents) {
  WritePicture(Root() / "src/a.png", 8, Qt::red, "PNG");
  const CliResult r = RunCli({"-o", "new/deeper", "src"}, Root());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // BMP is the default format, so a.png becomes a.bmp.
  EXPECT_TRUE(fs::is_regular_file(Root() / "new/deeper/a.bmp"));
}

// Sources that compete for the same target names. Large ones come first in queue order, so
// with two workers a later small file is ready long before an earlier large one.
void MakeCompetingSources(const fs::path& src) {
  // The 700-pixel BMPs take much longer to convert than the 16-pixel files next to them.
  WritePicture(src / "a.bmp", 700, QColor(200, 0, 0), "BMP");
  WritePicture(src / "a.jpg", 16, QColor(0, 200, 0), "JPEG");
  WritePicture(src / "a.png", 16, QColor(0, 0, 200), "PNG");
  WritePicture(src / "a0001.png", 16, QColor(200, 200, 0), "PNG");
  WritePicture(src / "b.bmp", 700, QColor(0, 200, 200), "BMP");
  WritePicture(src / "b.png", 16, QColor(200, 0, 200), "PNG");
  // This file has a BMP extension but no valid content, so it fails and takes no target name.
  WriteBytes(src / "d.bmp", "BM not really a bitmap");
  WritePicture(src / "d.jpg", 16, QColor(90, 90, 90), "JPEG");
  WritePicture(src / "x/a.bmp", 600, QColor(30, 60, 90), "BMP");
  WritePicture(src / "y/a.ppm", 16, QColor(90, 60, 30), "PPM");
}

// Queue order of the sources: by folder, then by name.
const std::vector<std::string> kTopSources = {"a.bmp", "a.jpg", "a.png", "a0001.png",
                                              "b.bmp", "b.png", "d.bmp", "d.jpg"};
const std::vector<std::string> kAllSources = {"a.bmp", "a.jpg", "a.png", "a0001.png", "b.bmp",
                                              "b.png", "d.bmp", "d.jpg", "x/a.bmp",   "y/a.ppm"};

TEST_F(CliRun, TwoWorkersNameEveryFileAsAOneByOneRunDoes) {
  struct Case {
    const char* label;
    std::vector<std::string> options;
    bool recursive;
  };
  const Case cases[] = {
      {"index beside the sources", {"--format", "png"}, false},
      {"overwrite beside the sources", {"--format", "png", "--overwrite"}, false},
      {"index into one folder", {"--format", "png", "--prefix", "p_", "-o", "../out"}, true},
      {"overwrite into one folder", {"--format", "jpg", "--overwrite", "-o", "../out"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The same sources are made twice: one copy for a single-worker run, one for a two-worker run.
    const fs::path one = Root() / c.label / "one";
    const fs::path many = Root() / c.label / "many";
    for (const fs::path& p : {one, many}) {
      MakeCompetingSources(p / "src");
      fs::create_directories(p / "out");
    }
    for (const auto& [folder, jobs] : {std::pair{one, "1"}, std::pair{many, "2"}}) {
      std::vector<std::string> args = c.options;
      if (c.recursive) args.push_back("-r");
      // The runs start inside src, so "." is the source folder and "../out" is its sibling out
      // folder.
      args.insert(args.end(), {"--jobs", jobs, "."});
      const CliResult r = RunCli(args, (folder / "src").string());
      // The damaged d.bmp makes every run end with 1.
      EXPECT_EQ(r.exitCode, 1) << r.err;  // d.bmp is damaged
      EXPECT_NE(r.err.find("d.bmp"), std::string::npos) << r.err;
    }

    const auto expected = Tree(one);
    const auto actual = Tree(many);
    std::string names;
    for (const auto& [name, bytes] : actual) names += name + " ";
    SCOPED_TRACE(names);
    // The whole trees are compared, sources included. The two-worker run must give the same names
    // with the same bytes, and must replace no source differently.
    ASSERT_EQ(actual.size(), expected.size());
    for (const auto& [name, bytes] : expected) {
      SCOPED_TRACE(name);
      ASSERT_EQ(actual.count(name), 1u);
      EXPECT_TRUE(actual.at(name) == bytes);
    }
  }
  // What the one-by-one run itself gives, spot-checked against the naming rules.
  const fs::path index = Root() / "index beside the sources/many/src";
  // Under the index policy, a.png and a0001.png already exist. So a.bmp (red) takes a0002.png,
  // a.jpg (green) takes a0003.png, and a.png itself (blue) takes a0004.png.
  EXPECT_TRUE(Near(CornerColour(index / "a0002.png"), QColor(200, 0, 0)));
  EXPECT_TRUE(Near(CornerColour(index / "a0003.png"), QColor(0, 200, 0)));
  EXPECT_TRUE(Near(CornerColour(index / "a0004.png"), QColor(0, 0, 200)));
  // Since d.bmp failed before taking a name, d.jpg is free to take d.png.
  EXPECT_TRUE(
      Near(CornerColour(index / "d.png"), QColor(90, 90, 90)));  // the damaged d.bmp took no name
  // Overwrite never replaces a source the run has still to read: b.bmp's picture takes an index
  // and b.png, converted in its turn, replaces itself.
  const fs::path overwrite = Root() / "overwrite beside the sources/many/src";
  EXPECT_TRUE(Near(CornerColour(overwrite / "b0001.png"), QColor(0, 200, 200)));
  EXPECT_TRUE(Near(CornerColour(overwrite / "b.png"), QColor(200, 0, 200)));
  const fs::path out = Root() / "index into one folder/many/out";
  // The top-level a files fill p_a.png to p_a0002.png, so the two sub-folder pictures, queued
  // last, take p_a0003.png and p_a0004.png.
  EXPECT_TRUE(Near(CornerColour(out / "p_a.png"), QColor(200, 0, 0)));
  EXPECT_TRUE(Near(CornerColour(out / "p_a0003.png"), QColor(30, 60, 90)));
  EXPECT_TRUE(Near(CornerColour(out / "p_a0004.png"), QColor(90, 60, 30)));
}

// Red a.png, a.bmp and green a.jpg converted to PNG under overwrite: no source is replaced before
// it is read and no two files of the run end in one name; the report names each moved file.
TEST_F(CliRun, OverwriteKeepsEverySourceOfTheBatchAndEveryNewFile) {
  struct Case {
    const char* label;
    std::vector<std::string> output;
    std::map<std::string, QColor> expected;  // files of the written folder and their colour
  };
  const QColor red(200, 0, 0);
  const QColor green(0, 200, 0);
  const Case cases[] = {
      {"beside the sources",
       {},
       {{"src/a.png", red}, {"src/a0001.png", red}, {"src/a0002.png", green}}},
      {"into one folder",
       {"-o", "out"},
       {{"out/a.png", red}, {"out/a0001.png", green}, {"out/a0002.png", red}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path root = Root() / c.label;
    WritePicture(root / "src/a.png", 16, red, "PNG");
    WritePicture(root / "src/a.bmp", 16, red, "BMP");
    WritePicture(root / "src/a.jpg", 16, green, "JPEG");
    fs::create_directories(root / "out");
    std::vector<std::string> args = {"--format", "png", "--overwrite", "--jobs", "2"};
    args.insert(args.end(), c.output.begin(), c.output.end());
    args.push_back("src");
    const CliResult r = RunCli(args, root.string());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Beside the sources, a.png is converted over itself: the original goes to the Trash.
    EXPECT_EQ(r.out, c.output.empty()
                         ? "Converted 3 of 3 files, 0 failed.\n1 replaced file went to the Trash.\n"
                         : "Converted 3 of 3 files, 0 failed.\n");
    EXPECT_NE(r.err.find("written as \"a0001.png\""), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("written as \"a0002.png\""), std::string::npos) << r.err;
    for (const auto& [name, colour] : c.expected) {
      SCOPED_TRACE(name);
      EXPECT_TRUE(Near(CornerColour(root / name), colour));
    }
    const auto tree = Tree(root);
    // The count is 5 beside the sources (three sources and two new files) and 6 into out (three
    // sources and three new files).
    EXPECT_EQ(tree.size(), c.output.empty() ? 5u : 6u);
  }
}

// What overwrite replaces goes to the desktop's Trash with its record, so the user's originals
// can be put back; the end of the run says how many went there.
TEST_F(CliRun, OverwriteKeepsTheReplacedOriginalsInTheTrash) {
  const fs::path root = Root() / "trash";
  WritePicture(root / "src/a.png", 16, QColor(0, 0, 200), "PNG");
  WritePicture(root / "src/b.png", 16, QColor(0, 200, 0), "PNG");
  const QByteArray originalA = fexo::test::ReadFile((root / "src/a.png").string());
  // The Trash is found through XDG_DATA_HOME, so the variable is pointed into the test folder
  // before the spawn, and the child inherits it.
  const char* previous = std::getenv("XDG_DATA_HOME");
  const std::string before = previous ? previous : "";
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  fs::create_directories(root / "data");
  const CliResult r = RunCli({"--format", "png", "--overwrite", "src"}, root.string());
  ::setenv("XDG_DATA_HOME", before.c_str(), 1);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Converted 2 of 2 files, 0 failed.\n2 replaced files went to the Trash.\n");
  // The original is kept byte for byte in the Trash.
  EXPECT_EQ(fexo::test::ReadFile((root / "data/Trash/files/a.png").string()), originalA);
  const std::string record =
      fexo::test::ReadFile((root / "data/Trash/info/a.png.trashinfo").string()).toStdString();
  EXPECT_NE(record.find("Path=" + (root / "src/a.png").string() + "\n"), std::string::npos)
      << record;
  EXPECT_TRUE(fs::exists(root / "data/Trash/files/b.png"));
  // The new a.png is the same blue picture.
  EXPECT_TRUE(Near(CornerColour(root / "src/a.png"), QColor(0, 0, 200)));
}

TEST_F(CliRun, ALinkAtTheTargetNameIsNeverFollowed) {
  struct Case {
    const char* label;
    bool overwrite;
    bool dangling;
    const char* written;  // the name the new file takes in out/
  };
  const Case cases[] = {
      {"overwrite, link to a file outside", true, false, "red.bmp"},
      {"overwrite, dangling link", true, true, "red.bmp"},
      {"index, link to a file outside", false, false, "red0001.bmp"},
      {"index, dangling link", false, true, "red0001.bmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path root = Root() / c.label;
    WritePicture(root / "src/red.png", 8, Qt::red, "PNG");
    WriteBytes(root / "outside/secret.txt", "secret");
    fs::create_directories(root / "out");
    // The link is relative to out, so it points at outside/ one level up. The dangling case names
    // a file that does not exist.
    fs::create_symlink(c.dangling ? "../outside/new.txt" : "../outside/secret.txt",
                       root / "out/red.bmp");
    std::vector<std::string> args = {"-o", "out", "src/red.png"};
    if (c.overwrite) args.push_back("--overwrite");
    const CliResult r = RunCli(args, root.string());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // symlink_status does not follow links, so the new file must be a real file and not the link.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root / "out" / c.written)));
    EXPECT_TRUE(Near(CornerColour(root / "out" / c.written), Qt::red));
    // Overwrite replaces the link itself. Under the index policy the link stays, and the picture
    // takes red0001.bmp.
    EXPECT_EQ(c.overwrite, !fs::is_symlink(root / "out/red.bmp"));
    const auto outside = Tree(root / "outside");
    // Nothing is written through the link: secret.txt is unchanged, and no new.txt appears.
    EXPECT_EQ(outside, (std::map<std::string, std::string>{{"secret.txt", "secret"}}));
  }
}

// Two runs under the index policy into one folder at once: every new file gets its own name.
TEST_F(CliRun, ConcurrentIndexRunsIntoOneFolderKeepEveryFile) {
  // Both runs use the same 200 names (p0_0 to p19_9), so every target collides with a target of
  // the other run.
  constexpr int kFiles = 200;
  for (const char* run : {"one", "two"}) {
    for (int i = 0; i < kFiles; ++i) {
      WritePicture(
          Root() / run / ("p" + std::to_string(i % 20) + "_" + std::to_string(i / 20) + ".png"), 4,
          Qt::blue, "PNG");
    }
  }
  fs::create_directories(Root() / "out");
  CliResult results[2];
  // The second run starts on another thread while this thread runs the first one, so the two
  // processes overlap.
  std::thread second([&] { results[1] = RunCli({"-o", "out", "two"}, Root().string()); });
  results[0] = RunCli({"-o", "out", "one"}, Root().string());
  second.join();
  for (const CliResult& r : results) {
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Converted 200 of 200 files, 0 failed.\n");
  }
  std::size_t count = 0;
  for (const auto& e : fs::directory_iterator(Root() / "out")) {
    EXPECT_EQ(e.path().extension(), ".bmp") << e.path();
    ++count;
  }
  // The total of 400 files means that no run's file replaced or lost another.
  EXPECT_EQ(count, 2u * kFiles);
}

TEST_F(CliRun, AFullDiskIsReportedWithItsReasonAndLeavesNoFile) {
  WritePicture(Root() / "src/big.png", 300, Qt::red, "PNG");
  fexo::test::SmallDisk disk((Root() / "full").string(), 64L * 1024);
  // The test is skipped where no 64 KiB disk can be made.
  if (!disk.Usable()) GTEST_SKIP() << "cannot mount a small disk here";
  const CliResult r = RunCli({"-o", "full", "src/big.png"}, Root().string());
  EXPECT_EQ(r.exitCode, 1);
  // The BMP of a 300 by 300 picture needs far more than 64 KiB, so the write fails and the
  // system's reason is reported.
  EXPECT_NE(r.err.find("big.bmp\": No space left on device"), std::string::npos) << r.err;
  // The failed write leaves no partial file behind.
  EXPECT_TRUE(fs::is_empty(Root() / "full"));
}

// Killed at any moment, a run leaves only complete pictures under their final names; the next run
// converts everything.
TEST_F(CliRun, AKilledRunLeavesOnlyCompleteFiles) {
  if (!fexo::test::UnnamedFilesPossible(Root().string())) {
    GTEST_SKIP() << "this file system cannot hold a picture without a name until its turn";
  }
  for (int i = 0; i < 6; ++i) {
    WritePicture(Root() / "src" / ("p" + std::to_string(i) + ".png"), 700, Qt::darkCyan, "PNG");
  }
  // Kill times from 0 to 400 ms stop the run at different stages of its six large files.
  for (const int killAfterMs : {0, 20, 50, 100, 200, 400}) {
    SCOPED_TRACE("killed after " + std::to_string(killAfterMs) + " ms");
    fs::remove_all(Root() / "out");
    fs::create_directories(Root() / "out");
    RunCli({"-o", "out", "-f", "png", "src"}, Root().string(), killAfterMs);
    for (const auto& e : fs::directory_iterator(Root() / "out")) {
      const std::string name = e.path().filename().string();
      // A name starting with '.' would be a temporary file left visible. Every file shown must be
      // a whole picture.
      EXPECT_NE(name.front(), '.') << name;
      EXPECT_TRUE(Near(CornerColour(e.path()), Qt::darkCyan)) << name;
    }
    const CliResult rerun =
        RunCli({"-o", "out", "-f", "png", "--overwrite", "src"}, Root().string());
    EXPECT_EQ(rerun.exitCode, 0) << rerun.err;
    std::size_t count = 0;
    for (const auto& e : fs::directory_iterator(Root() / "out")) {
      EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
      ++count;
    }
    EXPECT_EQ(count, 6u);
  }
}

// Skip existing: a run killed part-way leaves whole files only, and a rerun converts exactly the
// files still missing, leaving those there untouched, and counts them.
TEST_F(CliRun, ARerunWithSkipExistingConvertsOnlyWhatIsMissing) {
  constexpr int kFiles = 8;
  for (int i = 0; i < kFiles; ++i) {
    WritePicture(Root() / "src" / ("p" + std::to_string(i) + ".png"), 600, Qt::darkCyan, "PNG");
  }
  for (const int killAfterMs : {60, 150, 300}) {
    SCOPED_TRACE("killed after " + std::to_string(killAfterMs) + " ms");
    fs::remove_all(Root() / "out");
    // With one worker, the files are written one at a time. out is removed first, and a run killed
    // early may not have made it yet.
    RunCli({"-o", "out", "-f", "png", "--skip-existing", "-j", "1", "src"}, Root(), killAfterMs);
    std::map<std::string, fs::file_time_type> before;
    if (fs::exists(Root() / "out")) {
      for (const auto& e : fs::directory_iterator(Root() / "out")) {
        const std::string name = e.path().filename().string();
        ASSERT_NE(name.front(), '.') << name;
        EXPECT_TRUE(Near(CornerColour(e.path()), Qt::darkCyan)) << name << " is not whole";
        before[name] = fs::last_write_time(e.path());
      }
    }
    const CliResult rerun =
        RunCli({"-o", "out", "-f", "png", "--skip-existing", "--json", "src"}, Root());
    EXPECT_EQ(rerun.exitCode, 0) << rerun.err;
    const std::size_t kept = before.size();
    // Under --json the summary goes to standard error. The number after "files, " counts the kept
    // files. For example, with three kept the summary starts "Converted 5 of 8 files, 3".
    EXPECT_NE(rerun.err.find("Converted " + std::to_string(kFiles - kept) + " of " +
                             std::to_string(kFiles) + " files, " + std::to_string(kept)),
              std::string::npos)
        << rerun.err;
    EXPECT_EQ(Tree(Root() / "out").size(), std::size_t(kFiles));
    for (const auto& [name, time] : before) {
      // An unchanged write time shows that the kept file was not rewritten.
      EXPECT_EQ(fs::last_write_time(Root() / "out" / name), time) << name << " was rewritten";
      // Each kept file must appear in the JSON report with the status "exists".
      EXPECT_NE(rerun.out.find("\"target\":\"" + (Root() / "out" / name).string() +
                               "\",\"status\":\"exists\""),
                std::string::npos)
          << rerun.out;
    }
  }
}

// With an output folder, the folder tree below the folder given is made again; files given
// themselves go into the output folder; the dates follow the sources when asked.
TEST_F(CliRun, KeepTreeAndKeepDates) {
  WritePicture(Root() / "album/a.png", 8, Qt::red, "PNG");
  WritePicture(Root() / "album/2019/summer/a.png", 8, Qt::green, "PNG");
  WritePicture(Root() / "album/2020/b.png", 8, Qt::blue, "PNG");
  WritePicture(Root() / "single/c.png", 8, Qt::yellow, "PNG");
  // The date is set 400 days back, so that --keep-dates has a date to carry over.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  fs::last_write_time(Root() / "album/2019/summer/a.png", old);
  const CliResult r = RunCli(
      {"-r", "--keep-tree", "--keep-dates", "-o", "out", "-f", "png", "album", "single/c.png"},
      Root());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::set<std::string> names;
  for (const auto& [name, bytes] : Tree(Root() / "out")) names.insert(name);
  // The tree below album is made again under out, while single/c.png, given by itself, goes
  // straight into out.
  EXPECT_EQ(names, (std::set<std::string>{"a.png", "2019/summer/a.png", "2020/b.png", "c.png"}));
  EXPECT_TRUE(Near(CornerColour(Root() / "out/2019/summer/a.png"), Qt::green));
  EXPECT_EQ(fs::last_write_time(Root() / "out/2019/summer/a.png"), old);
  EXPECT_EQ(fs::last_write_time(Root() / "out/c.png"),
            fs::last_write_time(Root() / "single/c.png"));

  // Without the tree the two a.png meet in one folder and take the index policy.
  const CliResult flat = RunCli({"-r", "-o", "flat", "-f", "png", "album"}, Root());
  ASSERT_EQ(flat.exitCode, 0) << flat.err;
  names.clear();
  for (const auto& [name, bytes] : Tree(Root() / "flat")) names.insert(name);
  // Without --keep-tree, album/a.png and album/2019/summer/a.png meet in out, and the second takes
  // a0001.png.
  EXPECT_EQ(names, (std::set<std::string>{"a.png", "a0001.png", "b.png"}));

  // A sub-folder that cannot be made fails its files alone, with the reason.
  WriteBytes(Root() / "blocked/2020", "a file where the folder would go");
  const CliResult blocked =
      RunCli({"-r", "--keep-tree", "-o", "blocked", "-f", "png", "album"}, Root());
  EXPECT_EQ(blocked.exitCode, 1);
  EXPECT_NE(blocked.err.find("blocked/2020/b.png\": the folder cannot be made"), std::string::npos)
      << blocked.err;
  // The other sub-folders are still made and written.
  EXPECT_TRUE(fs::exists(Root() / "blocked/2019/summer/a.png"));
}

// --files-from reads names from a list or standard input; --resize scales by the long edge
// without enlarging.
TEST_F(CliRun, FilesFromAListAndResize) {
  WritePicture(Root() / "src/big one.png", 64, Qt::red, "PNG");
  WritePicture(Root() / "src/small.png", 16, Qt::blue, "PNG");
  // The length of 30 counts both names and both NULs: 15 + 1 + 13 + 1.
  WriteBytes(Root() / "list", std::string("src/big one.png\0src/small.png\0", 30));
  const CliResult r =
      RunCli({"--files-from", "list", "-0", "--resize", "32", "-o", "out", "-f", "png"}, Root());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The long edge of 64 is scaled down to 32. The 16-pixel picture stays as it is, because
  // enlarging was not asked for.
  EXPECT_EQ(QImage(QString::fromStdString((Root() / "out/big one.png").string())).size(),
            QSize(32, 32));
  EXPECT_EQ(QImage(QString::fromStdString((Root() / "out/small.png").string())).size(),
            QSize(16, 16));
  // Without -0, the whole list is read as one name with its NULs, which is no file, so the run
  // ends with 1.
  const CliResult empty = RunCli({"--files-from", "list"}, Root());  // no NUL: one odd name
  EXPECT_EQ(empty.exitCode, 1);
}

TEST_F(CliRun, DamagedFilesAmongGoodOnesFailAloneAndLeaveNoFile) {
  const fs::path src = Root() / "src";
  WritePicture(src / "good1.png", 64, Qt::red, "PNG");
  // These files are a PNG signature followed by garbage, an empty JPEG and 64 bytes of 0xFF named
  // .ico. Each must fail by itself.
  WriteBytes(src / "bad1.png", std::string("\x89PNG\r\n\x1a\n", 8) + "garbage after the signature");
  WritePicture(src / "good2.bmp", 64, Qt::blue, "BMP");
  WriteBytes(src / "bad2.jpg", "");
  WriteBytes(src / "bad3.ico", std::string(64, '\xff'));
  const CliResult r = RunCli({"--format", "jpg", "--jobs", "2", "src"}, Root());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "Converted 2 of 5 files, 3 failed.\n");
  std::istringstream lines(r.err);
  std::vector<std::string> errors;
  for (std::string line; std::getline(lines, line);) errors.push_back(line);
  // Standard error must hold exactly one line for each failed file and nothing else.
  ASSERT_EQ(errors.size(), 3u) << r.err;
  for (const char* name : {"bad1.png", "bad2.jpg", "bad3.ico"}) {
    EXPECT_EQ(
        std::count_if(errors.begin(), errors.end(),
                      [&](const std::string& l) { return l.find(name) != std::string::npos; }),
        1)
        << name << "\n"
        << r.err;
  }
  EXPECT_EQ(r.err.find('\r'), std::string::npos) << "no progress bar when not on a terminal";
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(src)) names.insert(e.path().filename().string());
  // The good files gain JPEG copies beside them, and the damaged ones leave no output.
  EXPECT_EQ(names, (std::set<std::string>{"bad1.png", "bad2.jpg", "bad3.ico", "good1.jpg",
                                          "good1.png", "good2.bmp", "good2.jpg"}));
}

// A picture converted without part of its text says so on its own line; the run still succeeds.
TEST_F(CliRun, TextLeftOutOfAPictureIsToldOnItsLine) {
  struct Case {
    const char* format;
    // The PNG case uses 2 << 20 = 2,097,152 characters, over the 1 MiB per chunk. The JPEG case
    // uses 100 << 10 = 102,400 characters, over its 64 KiB of comments.
    qsizetype hugeText;  // characters; beyond a PNG text chunk's limit, or a JPEG file's comments
    const char* told;
    const char* written;
  };
  const Case cases[] = {
      {"png", 2 << 20,
       "notes.png: text left out: 1 text chunk beyond the limits of 1 MiB per chunk and 8 MiB in "
       "all",
       "notes0001.png"},
      {"jpg", 100 << 10,
       "notes.png: text left out of the JPEG file: 1 text entry beyond its 64 KiB of comments",
       "notes.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    fs::remove_all(Root());
    fs::create_directories(Root());
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::green);
    image.setText("Huge", QString(c.hugeText, u'x'));
    image.setText("Title", "kept");
    ASSERT_TRUE(image.save(QString::fromStdString((Root() / "notes.png").string()), "PNG"));
    const CliResult r = RunCli({"--format", c.format, "-o", ".", "notes.png"}, Root());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find(c.told), std::string::npos) << r.err;
    const QImage written(QString::fromStdString((Root() / c.written).string()));
    // Only the oversized entry is dropped; the small title is kept.
    EXPECT_EQ(written.text("Title"), "kept");
    EXPECT_TRUE(written.text("Huge").isEmpty());
  }
}

// A JPEG with an EXIF block naming its camera: "II*\0", one directory of one entry (Make).
std::string JpegWithExif(const fs::path& file) {
  WritePicture(file, 8, Qt::red, "JPEG");
  std::string jpeg = ReadBytes(file);
  const std::string exif("Exif\0\0II*\0\x08\0\0\0\x01\0\x0f\x01\x02\0\x04\0\0\0Cam\0\0\0\0\0", 32);
  // This builds an APP1 segment (0xFF 0xE1). Its one-byte length field holds the EXIF size plus
  // the two length bytes, and the preceding 0 byte makes it a two-byte length.
  const std::string segment = std::string("\xff\xe1\0", 3) + char(exif.size() + 2) + exif;
  // Offset 2 is right after the JPEG start marker.
  jpeg.insert(2, segment);
  WriteBytes(file, jpeg);
  return jpeg;
}

TEST_F(CliRun, MetadataABmpCannotHoldIsToldOnceForTheRun) {
  JpegWithExif(Root() / "a.jpg");
  JpegWithExif(Root() / "b.jpg");
  const CliResult r = RunCli({"--format", "bmp", "-o", ".", "a.jpg", "b.jpg"}, Root());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The missing metadata is noted once on standard output for both files, not once per file on
  // standard error.
  EXPECT_EQ(r.out,
            "Converted 2 of 2 files, 0 failed.\n"
            "Note: metadata left out: a BMP file cannot hold EXIF, XMP or IPTC.\n");
  EXPECT_EQ(r.err.find("metadata"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(Root() / "a.bmp"));
  EXPECT_TRUE(fs::exists(Root() / "b.bmp"));
}

TEST_F(CliRun, ExitCodeSaysWhetherEverythingWasConverted) {
  WritePicture(Root() / "good.png", 8, Qt::red, "PNG");
  WriteBytes(Root() / "notes.txt", "not a picture");
  fs::create_directories(Root() / "empty");
  // A folder stands at the name the new file would take, so even --overwrite cannot write it.
  fs::create_directories(Root() / "blocked/good.bmp");  // a folder where the new file would go
  fs::create_directories(Root() / "pipes");
  // The FIFO is made so that reading it would block. Given directly, it must be refused without
  // being read.
  ASSERT_EQ(mkfifo((Root() / "pipe.png").c_str(), 0600), 0);  // reading it would block
  ASSERT_EQ(mkfifo((Root() / "pipes/pipe.png").c_str(), 0600), 0);
  WritePicture(Root() / "pipes/good.png", 8, Qt::red, "PNG");
  struct Case {
    const char* label;
    std::vector<std::string> args;
    int code;
    const char* err;
  };
  const Case cases[] = {
      {"all converted", {"--format", "jpg", "good.png"}, 0, ""},
      {"missing input", {"good.png", "missing.png"}, 1, "missing.png: no such file or folder"},
      {"unknown extension", {"notes.txt"}, 1, "notes.txt"},
      {"nothing found", {"empty"}, 1, "no pictures found"},
      {"write fails", {"--overwrite", "-o", "blocked", "good.png"}, 1, "good.bmp"},
      {"pipe given", {"pipe.png"}, 1, "pipe.png: not a regular file"},
      {"pipe in a folder is passed over", {"-f", "jpg", "pipes"}, 0, ""},
      {"output is a file", {"-o", "good.png", "good.png"}, 2, "'good.png' is not a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const CliResult r = RunCli(c.args, Root());
    EXPECT_EQ(r.exitCode, c.code) << r.err;
    // The empty fragment of the successful cases is found in any output, so for those cases only
    // the exit code is checked.
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  EXPECT_TRUE(fs::is_regular_file(Root() / "good.jpg"));
  // good.bmp comes from the "missing input" case, which ran with the default BMP format and still
  // converted good.png.
  EXPECT_TRUE(fs::is_regular_file(Root() / "good.bmp"));  // the missing input did not stop it
  // The blocking folder stays empty after the failed write.
  EXPECT_TRUE(fs::is_empty(Root() / "blocked/good.bmp"));
}

}  // namespace
}  // namespace fexo::cli::test
