// The quick conversion in this process with its window: Stop skips what has not started, turns
// later starts away, and the end shows the counts and the failures.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "converter/QuickConversion.h"
#include "converter/QuickConvertWindow.h"
#include "engine/PictureFormat.h"
#include "skin/FaceButton.h"

namespace fexo::test {
namespace {

namespace fs = std::filesystem;

class QuickConvertWindowTest : public ::testing::Test {
 protected:
  // Each helper below writes into this temporary folder, so a folder that cannot be made stops the
  // test before any file is written.
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  // Writes a square PNG of one flat colour, side pixels on each edge, into the temporary folder
  // and returns its full path; a failed save is reported, but the path is returned anyway.
  std::string Picture(const std::string& name, int side) {
    std::string path = (fs::path(dir_.path().toStdString()) / name).string();
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 200));
    EXPECT_TRUE(image.save(QString::fromStdString(path), "PNG"));
    return path;
  }

  // Pumps the event loop in slices of at most 10 ms until the conversion has ended, giving up
  // after 60 seconds; pumping lets the window's queued updates arrive while the test waits.
  static void WaitForEnd(const TQuickConversion& conversion) {
    QDeadlineTimer deadline(60000);
    while (!conversion.Ended() && !deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ASSERT_TRUE(conversion.Ended()) << "the conversion did not end";
  }

  // Looks up a child widget of type T by the object name the window gives it; it yields null when
  // no such child exists.
  template <class T>
  static T* Part(QWidget& window, const char* name) {
    return window.findChild<T*>(QString::fromLatin1(name));
  }

  QTemporaryDir dir_;
};

TEST_F(QuickConvertWindowTest, StopSkipsTheFilesNotStartedAndTheEndSaysSo) {
  std::vector<std::string> files;
  // One 1200-pixel picture is written and then copied 29 times, giving 30 identical sources, named
  // 0.png to 29.png, so that some of them can still be waiting when Stop is pressed.
  files.push_back(Picture("0.png", 1200));
  for (int i = 1; i < 30; ++i) {
    files.push_back((fs::path(dir_.path().toStdString()) / (std::to_string(i) + ".png")).string());
    fs::copy_file(files.front(), files.back());
  }
  TQuickConversion::Options options;
  // With one worker the files are taken one at a time, so right after Start the label reads "1 of
  // 30", and Stop can leave later files unstarted.
  options.workers = 1;
  TQuickConversion conversion(options);
  ASSERT_TRUE(conversion.Start(*WritableFormatNamed("jpeg"), files));
  TQuickConvertWindow window(conversion, nullptr);
  window.show();
  EXPECT_EQ(Part<QLabel>(window, "lbl_Progress")->text(), QStringLiteral("Converting 1 of 30"));
  // While the conversion runs, this button stops it; after the end, the same button closes the
  // window, as below.
  Part<TFaceButton>(window, "btn_Do")->click();
  WaitForEnd(conversion);

  EXPECT_GT(conversion.Skipped(), 0);
  // Every one of the 30 files is either converted or skipped; none fails, since each copy is the
  // same readable picture.
  EXPECT_EQ(conversion.Converted() + conversion.Skipped(), 30);
  // Counts the .jpg files beside the sources: only a finished conversion writes one, so the count
  // must equal Converted, and skipped files leave nothing behind.
  int written = 0;
  for (const auto& entry : fs::directory_iterator(dir_.path().toStdString()))
    written += entry.path().extension() == ".jpg";
  EXPECT_EQ(written, conversion.Converted());
  EXPECT_EQ(Part<QLabel>(window, "lbl_Progress")->text(),
            QStringLiteral("%1 converted, %2 not started")
                .arg(conversion.Converted())
                .arg(conversion.Skipped()));
  // Close ends the window once the conversion is over.
  Part<TFaceButton>(window, "btn_Do")->click();
  EXPECT_FALSE(window.isVisible());
}

TEST_F(QuickConvertWindowTest, TheEndListsEveryFailureWithItsFile) {
  const std::string good = Picture("good.png", 16);
  const std::string bad = (fs::path(dir_.path().toStdString()) / "bad.png").string();
  // A text file under a picture's name is what makes the second file fail when it is read.
  std::ofstream(bad) << "not a picture";
  TQuickConversion conversion(TQuickConversion::Options{});
  ASSERT_TRUE(conversion.Start(*WritableFormatNamed("png"), {good, bad}));
  TQuickConvertWindow window(conversion, nullptr);
  window.show();
  WaitForEnd(conversion);
  // With no skipped files, the label gives the converted and failed counts instead of "not
  // started".
  EXPECT_EQ(Part<QLabel>(window, "lbl_Progress")->text(), QStringLiteral("1 converted, 1 failed"));
  const auto* failures = Part<QPlainTextEdit>(window, "ed_Failures");
  // With a failure, the box of failures is shown, and its text begins with the quoted path of the
  // bad file and the read error.
  EXPECT_TRUE(failures->isVisible());
  EXPECT_TRUE(failures->toPlainText().startsWith(
      QStringLiteral("Cannot read \"%1\": ").arg(QString::fromStdString(bad))))
      << failures->toPlainText().toStdString();
  // The end stops listening: a start from now on begins a conversion of its own.
  TQuickConversion next(TQuickConversion::Options{});
  // A second conversion must start and end on its own while the ended window still exists.
  EXPECT_TRUE(next.Start(*WritableFormatNamed("png"), {good}));
  WaitForEnd(next);
}

}  // namespace
}  // namespace fexo::test
