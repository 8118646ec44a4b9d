// The conversion run through the real window: progress, names, policies, folders, unreadable
// and unwritable files, and queue changes while the run goes on.
#include <QCloseEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "MainFormTestSupport.h"
#include "converter/ProductPictures.h"
#include "engine/OutputNaming.h"
#include "engine/PictureIO.h"
#include "skin/FaceButton.h"
#include "skin/Look.h"
#include "tests/support/ConvertTestSupport.h"

namespace fexo::test {
namespace {

class RunFixture : public MainFormFixture {
 public:
  // A shown window; the program's messages are recorded instead of shown.
  Tfrm_MainForm& Window(const QStringList& arguments = {}) { return MakeShown(arguments); }

  // A real picture file: 4 x 2 pixels of the given colour.
  std::string Picture(const std::string& relative, QRgb colour = qRgb(200, 30, 60)) {
    std::string path = Path(relative);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    QImage image(4, 2, QImage::Format_RGB32);
    image.fill(colour);
    const std::string ext = std::filesystem::path(path).extension().string();
    WriteFile(path, Encode(image, ext == ".bmp" ? "bmp" : ext == ".jpg" ? "jpeg" : "png"));
    return path;
  }

  std::string Path(const std::string& relative) const {
    return folder.filePath(QString::fromStdString(relative)).toStdString();
  }

  QColor PixelOf(const std::string& relative) const {
    return QImage::fromData(ReadFile(Path(relative))).pixelColor(0, 0);
  }

  void Queue(Tfrm_MainForm& w, const std::vector<std::string>& paths) {
    QStringList list;
    for (const auto& p : paths) list << QString::fromStdString(p);
    w.AddDialogFiles(list);
  }

  std::vector<std::string> QueuedFiles(const Tfrm_MainForm& w) const {
    std::vector<std::string> out;
    for (const auto& e : Access::Queue(w))
      out.push_back(e.IsHeader ? "[" + e.FolderPath + "]" : e.FilePath);
    return out;
  }

  // The files of a folder encoded and waiting for their turn: unnamed files this process holds
  // open there ("/folder/#inode (deleted)" to /proc), or hidden ones where the file system
  // cannot make unnamed files. There must be none once a run is over.
  std::vector<std::string> TemporaryFiles(const std::string& relative) const {
    std::vector<std::string> out;
    for (const std::string& name : FolderEntries(Path(relative))) {
      if (name.rfind(".tovFeXo-", 0) == 0) out.push_back(name);
    }
    const std::string unnamed = Path(relative) + "/#";
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
      if (!error && target.starts_with(unnamed) && target.ends_with(" (deleted)")) {
        out.push_back(target);
      }
    }
    return out;
  }

  MessageRecorder recorder;
  std::vector<TMessage>& messages = recorder.messages;
};

TEST_F(RunFixture, TwoFilesWrittenFillTheBarAndEmptyTheQueue) {
  Tfrm_MainForm& w = Window();
  Queue(w, {Picture("Bilder ä/a.png"), Picture("Bilder ä/b.png", qRgb(0, 0, 255))});
  ASSERT_TRUE(ConvertAndWait(w));
  const QProgressBar* bar = Control<QProgressBar>(w, "pbar");
  const QLabel* progress = Control<QLabel>(w, "lbl_Progress");
  EXPECT_EQ(bar->maximum(), 3);
  EXPECT_EQ(bar->value(), 3);
  EXPECT_EQ(progress->text().toStdString(), "b.png (3/3)");
  EXPECT_GE(progress->width(), progress->sizeHint().width()) << "caption cut off";
  EXPECT_TRUE(Access::Queue(w).empty());
  EXPECT_EQ(PixelOf("Bilder ä/a.bmp"), QColor(200, 30, 60));
  EXPECT_EQ(PixelOf("Bilder ä/b.bmp"), QColor(0, 0, 255));
  EXPECT_TRUE(Access::CanClose(w));
  EXPECT_TRUE(Control<TFaceButton>(w, "btn_Close")->isEnabled());
  EXPECT_FALSE(Control<TFaceButton>(w, "btn_Do")->isEnabled());
  EXPECT_TRUE(messages.empty());
}

TEST_F(RunFixture, TargetNamesComeFromPrefixSuffixAndFormatAsTheyAreTyped) {
  Tfrm_MainForm& w = Window();
  Queue(w, {Picture("p/a.bmp"), Picture("p/holiday.jpg.backup.jpg"), Picture("p/c%1.png")});
  Control<QComboBox>(w, "cb_Format")->setCurrentIndex(1);
  Control<QLineEdit>(w, "ed_Prefix")->setText("100%");
  Control<QLineEdit>(w, "ed_Sufix")->setText("_%d");
  ASSERT_TRUE(ConvertAndWait(w));
  for (const char* name : {"p/100%a_%d.png", "p/100%holiday.backup_%d.png", "p/100%c%1_%d.png"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(FileExists(Path(name)));
  }
  EXPECT_TRUE(Access::Queue(w).empty());
  EXPECT_EQ(Control<QLabel>(w, "lbl_Progress")->text().toStdString(),
            "holiday.jpg.backup.jpg (4/4)");
}

TEST_F(RunFixture, IndexPolicyFindsAFreeNameAndOverwriteReplaces) {
  Tfrm_MainForm& w = Window();
  Picture("o/a.png", qRgb(1, 1, 1));
  Picture("o/a0001.png", qRgb(2, 2, 2));
  const std::string source = Picture("o/a.bmp", qRgb(9, 99, 199));
  Control<QComboBox>(w, "cb_Format")->setCurrentIndex(1);
  Queue(w, {source});
  ASSERT_TRUE(ConvertAndWait(w));
  EXPECT_EQ(PixelOf("o/a0002.png"), QColor(9, 99, 199));
  EXPECT_EQ(PixelOf("o/a.png"), QColor(1, 1, 1));
  EXPECT_EQ(PixelOf("o/a0001.png"), QColor(2, 2, 2));

  w.lbl_rb_DoOverwriteClick();
  Queue(w, {source});
  ASSERT_TRUE(ConvertAndWait(w));
  EXPECT_EQ(PixelOf("o/a.png"), QColor(9, 99, 199));
  EXPECT_FALSE(FileExists(Path("o/a0003.png")));
}

TEST_F(RunFixture, SameFolderWritesNextToEachSourceAlsoFromTheCommandLine) {
  const std::string fromCommandLine = Picture("cmd/x.png");
  Tfrm_MainForm& w = Window({QString::fromStdString(fromCommandLine)});
  ASSERT_EQ(Access::Queue(w).size(), 2u);
  ASSERT_EQ(Access::Queue(w)[0].FolderPath.back(), '/');
  Queue(w, {Picture("dlg/y.png")});
  Control<QComboBox>(w, "cb_Format")->setCurrentIndex(2);
  ASSERT_TRUE(ConvertAndWait(w));
  EXPECT_TRUE(FileExists(Path("cmd/x.jpg")));
  EXPECT_TRUE(FileExists(Path("dlg/y.jpg")));
  EXPECT_TRUE(Access::Queue(w).empty());
}

TEST_F(RunFixture, SpecificFolderTakesTheTextAsTypedAndAnEmptyOneStopsTheRun) {
  Tfrm_MainForm& w = Window();
  Queue(w, {Picture("in/a.png")});
  w.lbl_rb_SpecificOutputDirClick();
  auto* outputDir = Control<QLineEdit>(w, "ed_OutputDir");
  const QProgressBar* bar = Control<QProgressBar>(w, "pbar");
  outputDir->setText(" \t ");
  const int valueBefore = bar->value();
  const int maximumBefore = bar->maximum();
  ASSERT_TRUE(ConvertAndWait(w));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].Caption, "Error");
  EXPECT_EQ(messages[0].Text, "The output path is not configured!");
  EXPECT_EQ(Access::Queue(w).size(), 2u);
  EXPECT_EQ(bar->value(), valueBefore);
  EXPECT_EQ(bar->maximum(), maximumBefore);
  EXPECT_TRUE(Control<TFaceButton>(w, "btn_Do")->isEnabled());
  EXPECT_TRUE(Access::CanClose(w));

  std::filesystem::create_directory(Path("out"));
  outputDir->setText(QString::fromStdString(Path("out")));
  ASSERT_TRUE(ConvertAndWait(w));
  EXPECT_TRUE(FileExists(Path("out/a.bmp")));
  EXPECT_FALSE(FileExists(Path("in/a.bmp")));
  EXPECT_EQ(messages.size(), 1u);
}

// A missing output folder is offered to be made before the run, folders above it included; No,
// or a folder that cannot be made, leaves the run unstarted and nothing changed.
TEST_F(RunFixture, AMissingOutputFolderIsOfferedBeforeTheRun) {
  std::filesystem::create_directories(Path("place/ro"));
  WriteFile(Path("place/file.txt"), "a file, not a folder");
  ReadOnlyFolder readOnly(Path("place/ro"));
  const struct {
    const char* label;
    std::string folder;
    QMessageBox::StandardButton answer;
    std::vector<std::string> told;  // the start of each message
    bool converted;
  } cases[] = {
      {"made, with its parents",
       "place/new/deeper",
       QMessageBox::Yes,
       {"The output folder \"" + Path("place/new/deeper") + "\" does not exist."},
       true},
      {"No",
       "place/never",
       QMessageBox::No,
       {"The output folder \"" + Path("place/never") + "\" does not exist."},
       false},
      {"below a file",
       "place/file.txt/sub",
       QMessageBox::Yes,
       {"The output folder \"" + Path("place/file.txt/sub") + "\" cannot be used: "},
       false},
      {"cannot be made",
       "place/ro/new",
       QMessageBox::Yes,
       {"The output folder \"" + Path("place/ro/new") + "\" does not exist.",
        "The output folder \"" + Path("place/ro/new") + "\" could not be created: "},
       false},
      {"a file in its place",
       "place/file.txt",
       QMessageBox::Yes,
       {"The output folder \"" + Path("place/file.txt") + "\" is a file, not a folder."},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.folder == "place/ro/new" && !readOnly.Usable()) continue;
    messages.clear();
    recorder.answer = c.answer;
    Tfrm_MainForm& w = Window();
    const std::string source = Picture("place/in/a.png");
    Queue(w, {source});
    w.lbl_rb_SpecificOutputDirClick();
    Control<QLineEdit>(w, "ed_OutputDir")->setText(QString::fromStdString(Path(c.folder)));
    ASSERT_TRUE(ConvertAndWait(w));
    ASSERT_EQ(messages.size(), c.told.size());
    for (std::size_t i = 0; i < c.told.size(); ++i) {
      EXPECT_TRUE(messages[i].Text.startsWith(QString::fromStdString(c.told[i])))
          << messages[i].Text.toStdString();
    }
    for (const TMessage& m : messages) {
      if (m.Text.contains("does not exist")) {
        EXPECT_EQ(m.Buttons, QMessageBox::Yes | QMessageBox::No);
      }
    }
    EXPECT_EQ(FileExists(Path(c.folder + "/a.bmp")), c.converted);
    EXPECT_EQ(QueuedFiles(w).size(), c.converted ? 0u : 2u);
  }
  EXPECT_FALSE(std::filesystem::exists(Path("place/never"))) << "No made nothing";
}

// A file that cannot be written stays in the queue and the end of the run says why.
TEST_F(RunFixture, UnwritableFilesStayAndAreListedWithTheirReason) {
  Tfrm_MainForm& w = Window();
  Queue(w, {Picture("ro/a.png"), Picture("ro/b.png")});
  ReadOnlyFolder readOnly(Path("ro"));
  if (!readOnly.Usable()) GTEST_SKIP() << "no way to make a folder read-only here";
  ASSERT_TRUE(ConvertAndWait(w));
  EXPECT_EQ(QueuedFiles(w),
            (std::vector<std::string>{"[" + Path("ro") + "]", Path("ro/a.png"), Path("ro/b.png")}));
  EXPECT_EQ(FolderEntries(Path("ro")), (std::vector<std::string>{"a.png", "b.png"}));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].Caption, "Error");
  EXPECT_TRUE(messages[0].Text.startsWith("2 files could not be written and stay in the queue:"));
  // One line for both, with the system's reason: plain permissions say "Permission denied"; for
  // root the immutable folder says the other. The details name each file.
  const QString line = QString::fromStdString("Cannot write 2 files in \"" + Path("ro") + "\": ");
  EXPECT_TRUE(messages[0].Text.contains(line + "Permission denied") ||
              messages[0].Text.contains(line + "Operation not permitted"))
      << messages[0].Text.toStdString();
  for (const char* name : {"ro/a.bmp", "ro/b.bmp"}) {
    EXPECT_TRUE(messages[0].Details.contains(
        QString::fromStdString("Cannot write \"" + Path(name) + "\": ")))
        << name;
  }
  EXPECT_TRUE(Access::CanClose(w));
  EXPECT_TRUE(Control<TFaceButton>(w, "btn_Do")->isEnabled());
  QCloseEvent close;
  QCoreApplication::sendEvent(&w, &close);
  EXPECT_TRUE(close.isAccepted());
}

TEST_F(RunFixture, AFullDiskIsToldWithItsReasonAndLeavesNoTemporaryFile) {
  Tfrm_MainForm& w = Window();
  SmallDisk disk(Path("full"), 64L * 1024);
  if (!disk.Usable()) GTEST_SKIP() << "cannot mount a small disk here";
  QImage noise(300, 300, QImage::Format_RGB32);
  quint32 seed = 3;
  for (int y = 0; y < noise.height(); ++y) {
    for (int x = 0; x < noise.width(); ++x)
      noise.setPixel(x, y, seed = seed * 1664525u + 1013904223u);
  }
  std::filesystem::create_directories(Path("in"));
  WriteFile(Path("in/big.png"), Encode(noise, "png"));
  Queue(w, {Path("in/big.png"), Picture("in/small.png")});
  w.lbl_rb_SpecificOutputDirClick();
  Control<QLineEdit>(w, "ed_OutputDir")->setText(QString::fromStdString(Path("full")));
  ASSERT_TRUE(ConvertAndWait(w));
  // The small file is written unless the big one, encoded at the same time, had taken the last
  // room first; either way the big one stays, told, and nothing partial or temporary is left.
  const std::vector<std::string> written = FolderEntries(Path("full"));
  std::vector<std::string> queued = {"[" + Path("in") + "]", Path("in/big.png")};
  if (written.empty()) queued.push_back(Path("in/small.png"));
  EXPECT_TRUE(written.empty() || written == std::vector<std::string>{"small.bmp"});
  EXPECT_EQ(QueuedFiles(w), queued);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].Text.contains(QString::fromStdString(Path("full"))))
      << messages[0].Text.toStdString();
  EXPECT_TRUE(messages[0].Text.contains("No space left on device"))
      << messages[0].Text.toStdString();
}

TEST_F(RunFixture, APrefixOrSuffixWithASlashIsRefusedAtConvert) {
  Tfrm_MainForm& w = Window();
  Queue(w, {Picture("s/a.png")});
  for (const auto& [prefix, suffix] : {std::pair{"../", ""}, std::pair{"", "/x"}}) {
    SCOPED_TRACE(std::string(prefix) + "|" + suffix);
    messages.clear();
    Control<QLineEdit>(w, "ed_Prefix")->setText(prefix);
    Control<QLineEdit>(w, "ed_Sufix")->setText(suffix);
    w.btn_DoClick();
    EXPECT_FALSE(w.Running());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].Text.contains("\"/\"")) << messages[0].Text.toStdString();
    EXPECT_EQ(QueuedFiles(w), (std::vector<std::string>{"[" + Path("s") + "]", Path("s/a.png")}));
    EXPECT_EQ(FolderEntries(folder.path().toStdString()), std::vector<std::string>{"s"});
  }
}

TEST_F(RunFixture, ALongNameIsShortenedInTheCaptionSoTheCountsShow) {
  Tfrm_MainForm& w = Window();
  const std::string name = std::string(120, 'x') + "_end.png";
  Queue(w, {Picture("long/" + name)});
  ASSERT_TRUE(ConvertAndWait(w));
  const QLabel* progress = Control<QLabel>(w, "lbl_Progress");
  const QString caption = progress->text();
  EXPECT_TRUE(caption.endsWith(" (2/2)")) << caption.toStdString();
  EXPECT_TRUE(caption.contains(QChar(0x2026))) << caption.toStdString();
  EXPECT_LE(progress->geometry().right(), Control<TFaceButton>(w, "btn_Do")->x());
}

// Unreadable files no longer end the run: they stay, the others are written, and one message
// names each with the reader's reason. Headers of folders written empty are removed.
TEST_F(RunFixture, UnreadableFilesStayAndAreListedAtTheEnd) {
  Tfrm_MainForm& w = Window();
  const std::string deleted = Picture("a/deleted.png");
  const std::string damaged = Path("a/damaged.png");
  WriteFile(damaged, "not a picture");
  const std::string misnamed = Path("a/misnamed.jpg");
  WriteFile(misnamed, ReadFile(Picture("a/real.png")));
  Queue(w, {deleted, damaged, misnamed, Path("a/real.png"), Picture("b/fine.png")});
  std::filesystem::remove(deleted);
  ASSERT_TRUE(ConvertAndWait(w));
  EXPECT_EQ(QueuedFiles(w),
            (std::vector<std::string>{"[" + Path("a") + "]", damaged, deleted, misnamed}));
  EXPECT_TRUE(FileExists(Path("a/real.bmp")));
  EXPECT_TRUE(FileExists(Path("b/fine.bmp")));
  EXPECT_FALSE(FileExists(Path("a/damaged.bmp")));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].Text.startsWith("3 files could not be read"))
      << messages[0].Text.toStdString();
  for (const auto& file : {deleted, damaged, misnamed}) {
    EXPECT_TRUE(messages[0].Text.contains(QString::fromStdString(file))) << file;
  }
  EXPECT_TRUE(Access::CanClose(w));
  EXPECT_TRUE(Control<TFaceButton>(w, "btn_Do")->isEnabled());
}

// Many small files are shown in passes of several at a time: at the end the damaged ones stay in
// queue order under their folders, each on its own row from the top, and the bar is full.
TEST_F(RunFixture, ManyFilesEndWithTheFailedOnesListedInOrderAndTheBarFull) {
  Tfrm_MainForm& w = Window();
  std::vector<std::string> files;
  std::vector<std::string> staying;
  for (const char* folder : {"many1", "many2"}) {
    staying.push_back("[" + Path(folder) + "]");
    for (int i = 0; i < 60; ++i) {
      const std::string name = std::string(folder) + "/f" + std::to_string(100 + i) + ".png";
      if (i % 9 == 4) {
        WriteFile(Path(name), "not a picture");
        staying.push_back(Path(name));
      } else {
        Picture(name);
      }
      files.push_back(Path(name));
    }
  }
  Queue(w, files);
  ASSERT_TRUE(ConvertAndWait(w));
  EXPECT_EQ(QueuedFiles(w), staying);
  const QProgressBar* bar = Control<QProgressBar>(w, "pbar");
  EXPECT_EQ(bar->maximum(), 122);
  EXPECT_EQ(bar->value(), 122);
  EXPECT_EQ(Control<QLabel>(w, "lbl_Progress")->text().toStdString(), "f159.png (122/122)");
  const int shown = Control<QWidget>(w, "Panel1")->height() / 13;
  ASSERT_GE(shown, 3);
  for (std::size_t i = 0; i < std::min(Access::Queue(w).size(), std::size_t(shown)); ++i) {
    const QLabel* row = Row(int(i));
    ASSERT_NE(row, nullptr) << i;
    EXPECT_TRUE(row->isVisible()) << i;
    EXPECT_EQ(row->y(), int(i) * 13) << i;
    EXPECT_EQ(row->text().toStdString(), RowCaption(Access::Queue(w)[i])) << i;
  }
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].Text.startsWith("14 files could not be read"))
      << messages[0].Text.toStdString();
}

// Text beyond the limits is left out of the new file, and the end message says so beside the
// file, as the command line does on the file's line.
TEST_F(RunFixture, TextLeftOutOfAPictureIsToldAtTheEnd) {
  Tfrm_MainForm& w = Window();
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::green);
  image.setText("Huge", QString(2 << 20, u'x'));
  image.setText("Title", "kept");
  const std::string notes = Path("t/notes.png");
  std::filesystem::create_directories(Path("t"));
  ASSERT_TRUE(image.save(QString::fromStdString(notes), "PNG"));
  Queue(w, {notes, Picture("t/plain.png")});
  Control<QComboBox>(w, "cb_Format")->setCurrentIndex(1);
  ASSERT_TRUE(ConvertAndWait(w));
  EXPECT_TRUE(Access::Queue(w).empty());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].Kind, TMessageKind::Information);
  EXPECT_EQ(messages[0].Text.toStdString(),
            "1 file was written without part of its source:\n\"" + notes +
                "\": text left out: 1 text chunk beyond the limits of 1 MiB per chunk and 8 MiB in "
                "all");
  EXPECT_EQ(QImage(QString::fromStdString(Path("t/notes0001.png"))).text("Title"), "kept");
}

// The queue changes while a.png is still being read and the files after it are encoded ahead:
// each file appears only at its turn, the work of a removed entry is discarded, nothing else is
// removed and no temporary file is left.
TEST_F(RunFixture, QueueChangesDuringTheRunDiscardOnlyTheWorkOfRemovedEntries) {
  struct Case {
    const char* label;
    std::function<void(Tfrm_MainForm&, RunFixture&)> action;
    std::vector<std::string> written;  // in m/
    std::string caption;
    std::string told = {};  // the end message, if any
  };
  const Case cases[] = {
      {"the current entry removed",
       [](Tfrm_MainForm& w, RunFixture&) {
         w.SelectEntry(1);
         w.toolbtn_deleteClick();
       },
       {"b.bmp", "c.bmp", "d.bmp"},
       "d.png (4/5)"},
      {"one encoded ahead removed",
       [](Tfrm_MainForm& w, RunFixture&) {
         w.SelectEntry(2);
         w.toolbtn_deleteClick();
       },
       {"a.bmp", "c.bmp", "d.bmp"},
       "d.png (4/5)"},
      {"a clear (it stops the run, and says so)",
       [](Tfrm_MainForm& w, RunFixture&) { w.toolbtn_clearClick(); },
       {},
       "a.png (2/5)",
       "Stopped when the queue was cleared: 0 files converted."},
      {"an entry added",
       [](Tfrm_MainForm& w, RunFixture& f) { f.Queue(w, {f.Picture("m/e.png")}); },
       {"a.bmp", "b.bmp", "c.bmp", "d.bmp", "e.bmp"},
       "e.png (6/6)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(Path("m"));
    Tfrm_MainForm& w = Window();
    LoadGate gate;
    w.SetPictureLoader(gate.Loader());
    const std::string a = Picture("m/a.png");
    Queue(w, {a, Picture("m/b.png"), Picture("m/c.png"), Picture("m/d.png")});
    gate.Hold(a);
    w.btn_DoClick();
    // b.png, c.png and d.png are encoded ahead while a.png is read; none has its name yet.
    ASSERT_TRUE(WaitFor([&] { return TemporaryFiles("m").size() == 3; }));
    for (const std::string& name : FolderEntries(Path("m"))) EXPECT_FALSE(name.ends_with(".bmp"));
    c.action(w, *this);
    gate.ReleaseAll();
    ASSERT_TRUE(WaitFor([&] { return !w.Running(); }));
    std::vector<std::string> written;
    for (const std::string& name : FolderEntries(Path("m"))) {
      if (name.ends_with(".bmp")) written.push_back(name);
    }
    EXPECT_EQ(written, c.written);
    EXPECT_TRUE(TemporaryFiles("m").empty());
    EXPECT_TRUE(Access::Queue(w).empty());
    EXPECT_EQ(Control<QLabel>(w, "lbl_Progress")->text().toStdString(), c.caption);
    EXPECT_EQ(Control<QProgressBar>(w, "pbar")->maximum(),
              c.label == std::string("an entry added") ? 6 : 5);
    EXPECT_TRUE(Access::CanClose(w));
    if (c.told.empty()) {
      EXPECT_TRUE(messages.empty());
    } else {
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0].Text.toStdString(), c.told);
    }
    messages.clear();
  }
}

// Red a.png, a.bmp and green a.jpg to PNG with overwrite, beside the sources and into one
// folder: every picture survives and the end message says which took an index.
TEST_F(RunFixture, OverwriteNeverReplacesAFileTheRunStillReadsOrWrote) {
  for (const bool oneFolder : {false, true}) {
    SCOPED_TRACE(oneFolder ? "into one folder" : "beside the sources");
    const std::string src = oneFolder ? "three-out" : "three";
    Tfrm_MainForm& w = Window();
    Queue(w, {Picture(src + "/a.png", qRgb(255, 0, 0)), Picture(src + "/a.bmp", qRgb(255, 0, 0)),
              Picture(src + "/a.jpg", qRgb(0, 255, 0))});
    std::string out = src;
    if (oneFolder) {
      out = "three-out/target";
      std::filesystem::create_directories(Path(out));
      w.lbl_rb_SpecificOutputDirClick();
      Control<QLineEdit>(w, "ed_OutputDir")->setText(QString::fromStdString(Path(out)));
    }
    Control<QComboBox>(w, "cb_Format")->setCurrentIndex(1);
    w.lbl_rb_DoOverwriteClick();
    messages.clear();
    ASSERT_TRUE(ConvertAndWait(w));
    EXPECT_TRUE(Access::Queue(w).empty());
    // Queue order a.bmp, a.jpg, a.png.
    const QColor red(255, 0, 0);
    const QColor green = PixelOf(out + (oneFolder ? "/a0001.png" : "/a0002.png"));
    EXPECT_GT(green.green(), 200);
    EXPECT_LT(green.red(), 50);
    EXPECT_EQ(PixelOf(out + "/a.png"), red);
    EXPECT_EQ(PixelOf(out + (oneFolder ? "/a0002.png" : "/a0001.png")), red);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].Text.startsWith("2 files were written under an indexed name"))
        << messages[0].Text.toStdString();
  }
}

// While c.png is in hand the user picks d.png and presses Delete: d.png goes, c.png is converted.
// The file in hand has its own mark; the selection stays on its entry as a.png and b.png leave.
TEST_F(RunFixture, TheRunMarksItsFileAndLeavesTheSelectionToTheUser) {
  Tfrm_MainForm& w = Window();
  LoadGate gate;
  w.SetPictureLoader(gate.Loader());
  const std::string c = Picture("s/c.png");
  Queue(w, {Picture("s/a.png"), Picture("s/b.png"), c, Picture("s/d.png"), Picture("s/e.png")});
  gate.Hold(c);
  QTest::mouseClick(Row(4), Qt::LeftButton);
  w.btn_DoClick();
  ASSERT_TRUE(WaitFor([&] { return Access::Queue(w).size() == 4 && gate.Started(c); }));
  EXPECT_EQ(QueuedFiles(w),
            (std::vector<std::string>{"[" + Path("s") + "]", c, Path("s/d.png"), Path("s/e.png")}));
  EXPECT_EQ(Access::SelectedIndex(w), 2) << "the selection moved up with d.png";
  const auto look = [](const QLabel* row) {
    return std::tuple(row->autoFillBackground(), row->palette().color(QPalette::WindowText));
  };
  EXPECT_EQ(look(Row(2)), std::tuple(true, QColor(Qt::black))) << "d.png selected";
  EXPECT_EQ(look(Row(1)), std::tuple(false, AccentColour())) << "c.png in hand";
  EXPECT_EQ(look(Row(3)), std::tuple(false, QColor(Qt::white)));
  QTest::keyClick(Control<QWidget>(w, "Panel1"), Qt::Key_Delete);
  EXPECT_EQ(QueuedFiles(w), (std::vector<std::string>{"[" + Path("s") + "]", c, Path("s/e.png")}));
  gate.ReleaseAll();
  ASSERT_TRUE(WaitFor([&] { return !w.Running(); }));
  EXPECT_EQ(FolderEntries(Path("s")),
            (std::vector<std::string>{"a.bmp", "a.png", "b.bmp", "b.png", "c.bmp", "c.png", "d.png",
                                      "e.bmp", "e.png"}));
  EXPECT_TRUE(Access::Queue(w).empty());
}

// Stop while b.png is read and c.png to e.png are encoded ahead: b.png is finished, the work
// ahead is dropped without a trace, and c.png, d.png, e.png (and a file added after Stop) stay.
// A close attempt meanwhile is refused with its reason.
TEST_F(RunFixture, StopEndsAfterTheFileInHandAndKeepsTheRestQueued) {
  Tfrm_MainForm& w = Window();
  LoadGate gate;
  w.SetPictureLoader(gate.Loader());
  auto* convert = Control<TFaceButton>(w, "btn_Do");
  const QImage convertFace =
      FaceWithCaption(ProductPicture("product/btn_do.bmp"), w.font(), "Convert!");
  // Stop shows the same face with its own caption and an orange stop square for the arrow.
  const auto isStop = [&convertFace](const QImage& face) {
    return face.size() == convertFace.size() && face != convertFace &&
           face.pixelColor(face.width() - 16, face.height() / 2) == AccentColour();
  };
  const std::string b = Picture("m/b.png");
  Queue(w, {Picture("m/a.png"), b, Picture("m/c.png"), Picture("m/d.png"), Picture("m/e.png")});
  EXPECT_EQ(convert->Face(), convertFace);
  gate.Hold(b);
  convert->click();
  ASSERT_TRUE(WaitFor([&] {
    return gate.Started(b) && Access::Queue(w).size() == 5 && TemporaryFiles("m").size() == 3;
  }));
  EXPECT_TRUE(isStop(convert->Face()));
  const QImage stopFace = convert->Face();
  EXPECT_TRUE(convert->isEnabled());
  EXPECT_TRUE(Control<TFaceButton>(w, "btn_Close")->isEnabled()) << "it tells why it cannot";
  Control<TFaceButton>(w, "btn_Close")->click();
  EXPECT_TRUE(w.isVisible());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].Text.contains("cannot close while files are being converted"));
  EXPECT_TRUE(messages[0].Text.contains("Stop"));

  // Return, pressed to convert, never stops a run by chance; Stop must be pressed itself.
  auto* prefix = Control<QLineEdit>(w, "ed_Prefix");
  prefix->setFocus();
  QTest::keyClick(prefix, Qt::Key_Return);
  EXPECT_EQ(convert->Face(), stopFace);
  convert->setFocus();
  QTest::keyClick(convert, Qt::Key_Space);
  EXPECT_TRUE(isStop(convert->Face()));
  EXPECT_NE(convert->Face(), stopFace) << "Stopping...";
  EXPECT_FALSE(convert->isEnabled());
  Queue(w, {Picture("m/f.png")});
  gate.ReleaseAll();
  ASSERT_TRUE(WaitFor([&] { return !w.Running(); }));
  std::vector<std::string> written;
  for (const std::string& name : FolderEntries(Path("m"))) {
    if (name.ends_with(".bmp")) written.push_back(name);
  }
  EXPECT_EQ(written, (std::vector<std::string>{"a.bmp", "b.bmp"}));
  EXPECT_TRUE(TemporaryFiles("m").empty());
  EXPECT_EQ(QueuedFiles(w),
            (std::vector<std::string>{"[" + Path("m") + "]", Path("m/c.png"), Path("m/d.png"),
                                      Path("m/e.png"), Path("m/f.png")}));
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].Text.toStdString(), "Stopped: 2 files converted, 4 stay in the queue.");
  EXPECT_EQ(messages[1].Kind, TMessageKind::Information);
  EXPECT_EQ(convert->Face(), convertFace);
  EXPECT_TRUE(convert->isEnabled());
  QCloseEvent close;
  QCoreApplication::sendEvent(&w, &close);
  EXPECT_TRUE(close.isAccepted());
  EXPECT_EQ(messages.size(), 2u);
}

}  // namespace
}  // namespace fexo::test
