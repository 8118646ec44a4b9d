// The conversion run through the real window: progress, names, policies, folders, unreadable
// and unwritable files, and queue changes while the run goes on.
#include <QCloseEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTimer>
#include <filesystem>

#include "tests/support/ConvertTestSupport.h"
#include "MainFormTestSupport.h"
#include "engine/PictureIO.h"
#include "skin/FaceButton.h"

namespace fexo::test {
namespace {

struct Message {
  QString caption;
  QString text;
  QString details;
};

class RunFixture : public MainFormFixture {
 public:
  // A shown window whose messages are recorded instead of shown.
  Tfrm_MainForm& Window(const QStringList& arguments = {}) {
    Tfrm_MainForm& w = MakeShown(arguments);
    w.ShowMessage = [this](const QString& c, const QString& t, const QString& d) {
      messages.push_back({c, t, d});
    };
    return w;
  }

  // A real picture file: 4 x 2 pixels of the given colour.
  std::string Picture(const std::string& relative, QRgb colour = qRgb(200, 30, 60)) {
    const std::string path = Path(relative);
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
    for (const auto& e : w.Queue) out.push_back(e.IsHeader ? "[" + e.FolderPath + "]" : e.FilePath);
    return out;
  }

  std::vector<Message> messages;
};

TEST_F(RunFixture, TwoFilesWrittenFillTheBarAndEmptyTheQueue) {
  Tfrm_MainForm& w = Window();
  Queue(w, {Picture("Bilder ä/a.png"), Picture("Bilder ä/b.png", qRgb(0, 0, 255))});
  w.btn_Do->click();
  EXPECT_EQ(w.pbar->maximum(), 3);
  EXPECT_EQ(w.pbar->value(), 3);
  EXPECT_EQ(w.lbl_Progress->text().toStdString(), "b.png (3/3)");
  EXPECT_GE(w.lbl_Progress->width(), w.lbl_Progress->sizeHint().width()) << "caption cut off";
  EXPECT_TRUE(w.Queue.empty());
  EXPECT_EQ(PixelOf("Bilder ä/a.bmp"), QColor(200, 30, 60));
  EXPECT_EQ(PixelOf("Bilder ä/b.bmp"), QColor(0, 0, 255));
  EXPECT_TRUE(w.CanClose);
  EXPECT_TRUE(w.btn_Close->isEnabled());
  EXPECT_FALSE(w.btn_Do->isEnabled());
  EXPECT_TRUE(messages.empty());
}

TEST_F(RunFixture, TargetNamesComeFromPrefixSuffixAndFormatAsTheyAreTyped) {
  Tfrm_MainForm& w = Window();
  Queue(w, {Picture("p/a.bmp"), Picture("p/holiday.jpg.backup.jpg"), Picture("p/c%1.png")});
  w.cb_Format->setCurrentIndex(1);
  w.ed_Prefix->setText("100%");
  w.ed_Sufix->setText("_%d");
  w.btn_Do->click();
  for (const char* name : {"p/100%a_%d.png", "p/100%holiday.backup_%d.png", "p/100%c%1_%d.png"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(FileExists(Path(name)));
  }
  EXPECT_TRUE(w.Queue.empty());
  EXPECT_EQ(w.lbl_Progress->text().toStdString(), "holiday.jpg.backup.jpg (4/4)");
}

TEST_F(RunFixture, IndexPolicyFindsAFreeNameAndOverwriteReplaces) {
  Tfrm_MainForm& w = Window();
  Picture("o/a.png", qRgb(1, 1, 1));
  Picture("o/a0001.png", qRgb(2, 2, 2));
  const std::string source = Picture("o/a.bmp", qRgb(9, 99, 199));
  w.cb_Format->setCurrentIndex(1);
  Queue(w, {source});
  w.btn_Do->click();
  EXPECT_EQ(PixelOf("o/a0002.png"), QColor(9, 99, 199));
  EXPECT_EQ(PixelOf("o/a.png"), QColor(1, 1, 1));
  EXPECT_EQ(PixelOf("o/a0001.png"), QColor(2, 2, 2));

  w.lbl_rb_DoOverwriteClick();
  Queue(w, {source});
  w.btn_Do->click();
  EXPECT_EQ(PixelOf("o/a.png"), QColor(9, 99, 199));
  EXPECT_FALSE(FileExists(Path("o/a0003.png")));
}

TEST_F(RunFixture, SameFolderWritesNextToEachSourceAlsoFromTheCommandLine) {
  const std::string fromCommandLine = Picture("cmd/x.png");
  Tfrm_MainForm& w = Window({QString::fromStdString(fromCommandLine)});
  ASSERT_EQ(w.Queue.size(), 2u);
  ASSERT_EQ(w.Queue[0].FolderPath.back(), '/');
  Queue(w, {Picture("dlg/y.png")});
  w.cb_Format->setCurrentIndex(2);
  w.btn_Do->click();
  EXPECT_TRUE(FileExists(Path("cmd/x.jpg")));
  EXPECT_TRUE(FileExists(Path("dlg/y.jpg")));
  EXPECT_TRUE(w.Queue.empty());
}

TEST_F(RunFixture, SpecificFolderTakesTheTextAsTypedAndAnEmptyOneStopsTheRun) {
  Tfrm_MainForm& w = Window();
  Queue(w, {Picture("in/a.png")});
  w.lbl_rb_SpecificOutputDirClick();
  w.ed_OutputDir->setText(" \t ");
  const int valueBefore = w.pbar->value();
  const int maximumBefore = w.pbar->maximum();
  w.btn_Do->click();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].caption, "Error");
  EXPECT_EQ(messages[0].text, "The output path is not configured!");
  EXPECT_EQ(w.Queue.size(), 2u);
  EXPECT_EQ(w.pbar->value(), valueBefore);
  EXPECT_EQ(w.pbar->maximum(), maximumBefore);
  EXPECT_TRUE(w.btn_Do->isEnabled());
  EXPECT_TRUE(w.CanClose);

  std::filesystem::create_directory(Path("out"));
  w.ed_OutputDir->setText(QString::fromStdString(Path("out")));
  w.btn_Do->click();
  EXPECT_TRUE(FileExists(Path("out/a.bmp")));
  EXPECT_FALSE(FileExists(Path("in/a.bmp")));
  EXPECT_EQ(messages.size(), 1u);
}

TEST_F(RunFixture, ReadOnlyFolderLeavesEveryEntryWithoutAMessage) {
  Tfrm_MainForm& w = Window();
  Queue(w, {Picture("ro/a.png"), Picture("ro/b.png")});
  ReadOnlyFolder readOnly(Path("ro"));
  if (!readOnly.Usable()) GTEST_SKIP() << "no way to make a folder read-only here";
  w.btn_Do->click();
  EXPECT_EQ(QueuedFiles(w),
            (std::vector<std::string>{"[" + Path("ro") + "]", Path("ro/a.png"), Path("ro/b.png")}));
  EXPECT_EQ(FolderEntries(Path("ro")), (std::vector<std::string>{"a.png", "b.png"}));
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(w.CanClose);
  EXPECT_TRUE(w.btn_Do->isEnabled());
  QCloseEvent close;
  QCoreApplication::sendEvent(&w, &close);
  EXPECT_TRUE(close.isAccepted());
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
  w.btn_Do->click();
  EXPECT_EQ(QueuedFiles(w),
            (std::vector<std::string>{"[" + Path("a") + "]", damaged, deleted, misnamed}));
  EXPECT_TRUE(FileExists(Path("a/real.bmp")));
  EXPECT_TRUE(FileExists(Path("b/fine.bmp")));
  EXPECT_FALSE(FileExists(Path("a/damaged.bmp")));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].text.startsWith("3 files could not be read"))
      << messages[0].text.toStdString();
  for (const auto& file : {deleted, damaged, misnamed}) {
    EXPECT_TRUE(messages[0].text.contains(QString::fromStdString(file))) << file;
  }
  EXPECT_EQ(w.LoadErrors.size(), 3u);
  EXPECT_TRUE(w.CanClose);
  EXPECT_TRUE(w.btn_Do->isEnabled());
}

// The codec stand-in schedules a user action; it runs while the run processes pending events.
TEST_F(RunFixture, QueueChangesDuringTheRunNeverRemoveAnotherEntry) {
  struct Case {
    const char* label;
    std::function<void(Tfrm_MainForm&, RunFixture&)> action;  // while c.png is the current entry
    std::vector<std::string> written;                         // in the order the run writes them
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"add before",
       [](Tfrm_MainForm& w, RunFixture& f) { f.Queue(w, {f.Path("a/new.png")}); },
       {"m/a.png", "m/b.png", "m/c.png", "a/new.png"},
       {}},
      {"click another row",
       [](Tfrm_MainForm& w, RunFixture&) { w.SelectEntry(0); },
       {"m/a.png", "m/b.png", "m/c.png"},
       {}},
      {"delete the selected",
       [](Tfrm_MainForm& w, RunFixture&) { w.toolbtn_deleteClick(); },
       {"m/a.png", "m/b.png"},
       {}},
      {"clear",
       [](Tfrm_MainForm& w, RunFixture&) { w.toolbtn_clearClick(); },
       {"m/a.png", "m/b.png"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Tfrm_MainForm& w = Window();
    std::vector<std::string> written;
    const std::string b = Path("m/b.png");
    w.Codec.Load = [&](const std::string& path, std::string*) -> std::optional<QImage> {
      // Posted twice over, the action runs in the pending events of the next step: after the
      // run has chosen c.png and before it converts it.
      if (path == b) {
        QTimer::singleShot(0, &w, [&] { QTimer::singleShot(0, &w, [&] { c.action(w, *this); }); });
      }
      return QImage(1, 1, QImage::Format_RGB32);
    };
    w.Codec.Save = [&](const QImage&, const std::string& target, TargetFormat, std::string*) {
      written.push_back(target);
      return true;
    };
    Queue(w, {Path("m/a.png"), b, Path("m/c.png")});
    w.btn_Do->click();
    std::vector<std::string> expected;
    for (const auto& s : c.written) expected.push_back(Path(s.substr(0, s.size() - 4) + ".bmp"));
    EXPECT_EQ(written, expected);
    EXPECT_EQ(QueuedFiles(w), c.left);
    EXPECT_TRUE(w.CanClose);
  }
}

TEST_F(RunFixture, CloseRequestDuringTheRunIsIgnored) {
  Tfrm_MainForm& w = Window();
  bool acceptedDuringRun = true;
  w.Codec.Save = [&](const QImage&, const std::string&, TargetFormat, std::string*) {
    QCloseEvent close;
    QCoreApplication::sendEvent(&w, &close);
    acceptedDuringRun = close.isAccepted();
    EXPECT_FALSE(w.btn_Close->isEnabled());
    EXPECT_FALSE(w.btn_Do->isEnabled());
    return true;
  };
  Queue(w, {Picture("c/a.png")});
  w.btn_Do->click();
  EXPECT_FALSE(acceptedDuringRun);
  QCloseEvent close;
  QCoreApplication::sendEvent(&w, &close);
  EXPECT_TRUE(close.isAccepted());
}

}  // namespace
}  // namespace fexo::test
