// The Options dialog and what the window remembers: values into the settings, refusals with their
// reason, the keyboard, Cancel, choices kept between starts, and folders dropped or handed over
// with their sub-folders.
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QRadioButton>
#include <QTest>
#include <QUrl>
#include <functional>

#include "MainFormTestSupport.h"
#include "converter/OptionsDLG.h"
#include "skin/FaceButton.h"
#include "skin/Image.h"
#include "skin/ThemeContainer.h"

namespace fexo::test {
namespace {

// Builds on MainFormFixture, so each test gets its own settings folder and temporary files. It
// adds helpers that drive the Options dialog by control names, clicking and typing as a user
// would.
class OptionsDialogTest : public MainFormFixture {
 protected:
  // Presses "Options..." and returns the dialog it opened.
  Tfrm_OptionsDLG& Open(Tfrm_MainForm& w) {
    // The check below expects the dialog to be visible as soon as click() returns, so opening it
    // must not block in its own event loop. findChild only finds the dialog if the window is its
    // parent.
    Control<TFaceButton>(w, "btn_Options")->click();
    auto* dialog = w.findChild<Tfrm_OptionsDLG*>();
    if (!dialog || !dialog->isVisible()) throw std::runtime_error("the Options dialog is not open");
    // Activating the dialog sends focus queries and key clicks (Escape, Tab, Return) to it.
    // Without this, the focus can stay with the main window.
    QApplication::setActiveWindow(dialog);
    return *dialog;
  }

  // An autopilot-like step on the dialog: "name=text" puts text into an edit or picks a list
  // item, "name" clicks the control.
  static void Do(QWidget& dialog, const QString& step) {
    // The first '=' splits a step into a name and a text. For example, "cb_Resize=Long edge" gives
    // equals 9, name "cb_Resize" and text "Long edge". "ed_Quality=" gives an empty text, and a
    // step with no '=' (equals -1) is a click.
    const qsizetype equals = step.indexOf(QLatin1Char('='));
    const QString name = equals < 0 ? step : step.left(equals);
    // Control throws unless exactly one widget has the name, so a misspelt step ends the test
    // instead of silently doing nothing.
    QWidget* control = Control<QWidget>(dialog, name.toLatin1().constData());
    if (equals < 0) {
      // The click lands at (4, 4) inside the control's own top-left corner, so even a small
      // picture or label receives it.
      QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
      // setText replaces the whole field, so no cursor position or old content matters.
      edit->setText(step.mid(equals + 1));
    } else if (auto* list = qobject_cast<QComboBox*>(control)) {
      // findText gives -1 when no item matches, and Qt's setCurrentIndex(-1) leaves the list with
      // no current item. A wrong item text therefore shows up as a wrong expectation, not as an
      // error here. A step with '=' on any other kind of control falls through and does nothing.
      list->setCurrentIndex(list->findText(step.mid(equals + 1)));
    }
  }

  // Choices are compared as their formatted text, so a failed EXPECT_EQ prints both sides
  // readably.
  static std::string Text(const TWindowChoices& choices) { return FormatWindowChoices(choices); }
};

// Each case is a list of steps plus a change that turns the fresh window's choices into the
// expected ones. Only the fields the steps touch differ from the starting choices.
TEST_F(OptionsDialogTest, TheDialogsValuesBecomeTheSettings) {
  struct Case {
    QStringList steps;
    std::function<void(TWindowChoices&)> expect;
  };
  // Resize values read as {mode, width, height, enlarge}, and a field the mode does not use stays
  // 0. For example, Height with 480 gives {Height, 0, 480, false}. The KeepDates case clicks the
  // label and then the picture, which toggles the same choice twice, so nothing changes.
  const Case cases[] = {
      {{"ed_Quality=90"}, [](TWindowChoices& c) { c.settings.quality = 90; }},
      {{"lbl_ckb_Lossless"}, [](TWindowChoices& c) { c.settings.lossless = true; }},
      {{"lbl_rb_PngFast"},
       [](TWindowChoices& c) { c.settings.pngCompression = TPngCompression::Fast; }},
      {{"img_rb_PngSmallest"},
       [](TWindowChoices& c) { c.settings.pngCompression = TPngCompression::Smallest; }},
      {{"cb_Resize=Long edge", "ed_ResizeWidth=1600"},
       [](TWindowChoices& c) {
         c.settings.resize = {TResizeMode::LongEdge, 1600, 0, false};
       }},
      {{"cb_Resize=Fit within", "ed_ResizeWidth=800", "ed_ResizeHeight=600", "lbl_ckb_Enlarge"},
       [](TWindowChoices& c) {
         c.settings.resize = {TResizeMode::Fit, 800, 600, true};
       }},
      {{"cb_Resize=Width", "ed_ResizeWidth=640"},
       [](TWindowChoices& c) {
         c.settings.resize = {TResizeMode::Width, 640, 0, false};
       }},
      {{"cb_Resize=Height", "ed_ResizeHeight=480"},
       [](TWindowChoices& c) {
         c.settings.resize = {TResizeMode::Height, 0, 480, false};
       }},
      {{"cb_Resize=Percent", "ed_ResizeWidth=50"},
       [](TWindowChoices& c) {
         c.settings.resize = {TResizeMode::Percent, 50, 0, false};
       }},
      {{"lbl_ckb_SubFolders"}, [](TWindowChoices& c) { c.includeSubFolders = true; }},
      {{"lbl_ckb_KeepTree"}, [](TWindowChoices& c) { c.settings.keepTree = true; }},
      {{"img_ckb_KeepDates"}, [](TWindowChoices& c) { c.settings.keepDates = true; }},
      {{"lbl_ckb_KeepDates", "img_ckb_KeepDates"}, [](TWindowChoices&) {}},
      {{"lbl_ckb_StripMetadata"}, [](TWindowChoices& c) { c.settings.stripMetadata = true; }},
      {{"lbl_ckb_SkipExisting"}, [](TWindowChoices& c) { c.skipExisting = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps.join(QStringLiteral("; ")).toStdString());
    // Each case starts afresh: OK remembered the last case's choices.
    window.reset();
    // OK writes the settings file, so removing it makes the next window start from the defaults
    // again, not from the previous case.
    QFile::remove(ChoicesFile());
    Tfrm_MainForm& w = MakeShown();
    // The expected choices begin as whatever the new window holds, so the test does not restate
    // every default.
    TWindowChoices expected = Access::Choices(w);
    c.expect(expected);
    Tfrm_OptionsDLG& dialog = Open(w);
    for (const QString& step : c.steps) Do(dialog, step);
    Control<TFaceButton>(dialog, "btn_OK")->click();
    // A valid OK closes the dialog, so it must no longer be visible.
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(Text(Access::Choices(w)), Text(expected));
    // The run's name policy follows the Skip existing choice. Otherwise it is Index, the window's
    // first-show choice that these cases never change.
    EXPECT_EQ(Access::Settings(w).namePolicy,
              expected.skipExisting ? TNamePolicy::Skip : TNamePolicy::Index);
  }
}

TEST_F(OptionsDialogTest, TickedChoicesShowTheirPictures) {
  Tfrm_MainForm& w = MakeShown();
  Tfrm_OptionsDLG& dialog = Open(w);
  // The window's theme store holds the reference pictures. A control counts as showing a state
  // when its image equals the store's image for that state.
  const Tfrm_themes* store = Access::Themes(w);
  const auto shows = [&](const char* name, const TtovImage* wanted) {
    return Control<TtovImage>(dialog, name)->Picture() == wanted->Picture();
  };
  EXPECT_TRUE(shows("img_ckb_KeepDates", store->img_ckb_normal));
  EXPECT_TRUE(shows("img_rb_PngDefault", store->img_rb_checked));
  Do(dialog, "lbl_ckb_KeepDates");
  // Ticking the Fast radio must also untick Default, so the pictures of both members of the group
  // are checked afterwards.
  Do(dialog, "lbl_rb_PngFast");
  EXPECT_TRUE(shows("img_ckb_KeepDates", store->img_ckb_checked));
  EXPECT_TRUE(shows("img_rb_PngFast", store->img_rb_checked));
  EXPECT_TRUE(shows("img_rb_PngDefault", store->img_rb_normal));
  // The resize fields follow the kind of resize.
  const auto enabled = [&](const char* name) {
    return Control<QWidget>(dialog, name)->isEnabled();
  };
  // In the starting resize mode, both size fields and Enlarge are disabled.
  EXPECT_FALSE(enabled("ed_ResizeWidth") || enabled("ed_ResizeHeight") ||
               enabled("lbl_ckb_Enlarge"));
  // Height needs only a height, so only that field and Enlarge become enabled.
  Do(dialog, "cb_Resize=Height");
  EXPECT_TRUE(!enabled("ed_ResizeWidth") && enabled("ed_ResizeHeight") &&
              enabled("lbl_ckb_Enlarge"));
}

TEST_F(OptionsDialogTest, ValuesNoRunCouldUseAreRefusedWithTheReason) {
  const QString quality = QStringLiteral("The quality must be a whole number from 1 to 100.");
  const QString size =
      QStringLiteral("The new size must be a whole number of pixels from 1 to 65535.");
  const QString percent =
      QStringLiteral("The resize percentage must be a whole number from 1 to 1000.");
  struct Case {
    QStringList steps;
    QString message;
    const char* focused;
  };
  // Each bad value sits just outside the stated range or is empty: 0 and 101 for quality, 65536
  // for a size, 1001 for a percentage. Under Fit within, the width of 100 is valid, so the focus
  // goes to the height of 0.
  const Case cases[] = {
      {{"ed_Quality=0"}, quality, "ed_Quality"},
      {{"ed_Quality=101"}, quality, "ed_Quality"},
      {{"ed_Quality="}, quality, "ed_Quality"},
      {{"cb_Resize=Long edge", "ed_ResizeWidth="}, size, "ed_ResizeWidth"},
      {{"cb_Resize=Width", "ed_ResizeWidth=65536"}, size, "ed_ResizeWidth"},
      {{"cb_Resize=Fit within", "ed_ResizeWidth=100", "ed_ResizeHeight=0"},
       size,
       "ed_ResizeHeight"},
      {{"cb_Resize=Percent", "ed_ResizeWidth=1001"}, percent, "ed_ResizeWidth"},
  };
  // One window serves all the cases, since a refused OK takes nothing. Each case reopens the
  // dialog and ends by cancelling it.
  Tfrm_MainForm& w = MakeShown();
  const std::string before = Text(Access::Choices(w));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps.join(QStringLiteral("; ")).toStdString());
    // A recorder made inside the loop catches only this case's messages and puts the previous
    // presenter back at the end of each case. With answer left at NoButton, each box gets its
    // default button.
    MessageRecorder recorder;
    Tfrm_OptionsDLG& dialog = Open(w);
    for (const QString& step : c.steps) Do(dialog, step);
    Control<TFaceButton>(dialog, "btn_OK")->click();
    // Exactly one message per refused OK. ASSERT stops the case before it indexes an empty vector.
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].Text, c.message);
    EXPECT_TRUE(dialog.isVisible()) << "the dialog stays open to be put right";
    // The refusal moves the focus to the offending field, so the user can correct it at once.
    EXPECT_EQ(dialog.focusWidget()->objectName(), c.focused);
    EXPECT_EQ(Text(Access::Choices(w)), before) << "nothing is taken";
    Control<TFaceButton>(dialog, "btn_Cancel")->click();
  }
}

TEST_F(OptionsDialogTest, CancelAndEscapeLeaveEverythingAsItWas) {
  Tfrm_MainForm& w = MakeShown();
  const std::string before = Text(Access::Choices(w));
  // The same edits are undone once by the Cancel button and once by Escape.
  for (const bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "Escape" : "Cancel");
    Tfrm_OptionsDLG& dialog = Open(w);
    Do(dialog, "ed_Quality=20");
    Do(dialog, "lbl_ckb_SkipExisting");
    if (escape) {
      // Escape is sent to the quality field, yet the whole dialog closes.
      QTest::keyClick(Control<QWidget>(dialog, "ed_Quality"), Qt::Key_Escape);
    } else {
      Control<TFaceButton>(dialog, "btn_Cancel")->click();
    }
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(Text(Access::Choices(w)), before);
    // Opened again, it shows the choices, not what was typed and cancelled.
    Open(w);
    // The field shows the window's default quality again, not the cancelled 20.
    EXPECT_EQ(Control<QLineEdit>(dialog, "ed_Quality")->text(), "75");
    EXPECT_FALSE(Control<QCheckBox>(dialog, "ckb_SkipExisting")->isChecked());
    // reject() closes the dialog without taking anything, ready for the next pass.
    dialog.reject();
  }
  // Neither Cancel nor Escape writes the settings, and the window is never closed here, so no file
  // appears.
  EXPECT_FALSE(QFile::exists(ChoicesFile())) << "nothing new to remember";
}

TEST_F(OptionsDialogTest, TheKeyboardDoesItAll) {
  Tfrm_MainForm& w = MakeShown();
  QApplication::setActiveWindow(&w);
  auto* options = Control<QWidget>(w, "btn_Options");
  options->setFocus(Qt::TabFocusReason);
  // Space on the focused Options button opens the dialog, just as a click does.
  QTest::keyClick(options, Qt::Key_Space);
  auto* dialog = w.findChild<Tfrm_OptionsDLG*>();
  ASSERT_TRUE(dialog && dialog->isVisible());
  QApplication::setActiveWindow(dialog);
  const auto focused = [] {
    const QWidget* focus = QApplication::focusWidget();
    return focus ? focus->objectName() : QStringLiteral("<none>");
  };
  // The dialog opens with the focus on the quality field.
  ASSERT_EQ(focused(), "ed_Quality");
  // Letters are never taken into a number field.
  Control<QLineEdit>(*dialog, "ed_Quality")->clear();
  // The field is cleared first, so the result is only what the typing kept: the 'x' is refused,
  // leaving "75".
  QTest::keyClicks(QApplication::focusWidget(), "7x5");
  EXPECT_EQ(Control<QLineEdit>(*dialog, "ed_Quality")->text(), "75");
  Control<QLineEdit>(*dialog, "ed_Quality")->setText("60");

  // Fit within enables both size fields and Enlarge, which makes the Tab order below include all
  // of them.
  Do(*dialog, "cb_Resize=Fit within");  // every field takes the focus
  // The chain lists where each Tab lands, starting after ed_Quality and wrapping back to it. That
  // is 16 Tabs, one past the last button.
  const QStringList chain = {"lbl_ckb_Lossless",
                             "lbl_rb_PngFast",
                             "lbl_rb_PngDefault",
                             "lbl_rb_PngSmallest",
                             "cb_Resize",
                             "ed_ResizeWidth",
                             "ed_ResizeHeight",
                             "lbl_ckb_Enlarge",
                             "lbl_ckb_SubFolders",
                             "lbl_ckb_KeepTree",
                             "lbl_ckb_KeepDates",
                             "lbl_ckb_StripMetadata",
                             "lbl_ckb_SkipExisting",
                             "btn_OK",
                             "btn_Cancel",
                             "ed_Quality"};
  Control<QWidget>(*dialog, "ed_Quality")->setFocus(Qt::TabFocusReason);
  QStringList visited;
  for (qsizetype i = 0; i < chain.size(); ++i) {
    // Each Tab goes to whatever has the focus now, so the key follows the focus as it moves.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    visited << focused();
  }
  EXPECT_EQ(visited, chain);

  // Space ticks the focused choice, white while it has the focus.
  auto* keepDates = Control<QLabel>(*dialog, "lbl_ckb_KeepDates");
  keepDates->setFocus(Qt::TabFocusReason);
  // A focused choice label draws its text in white.
  EXPECT_EQ(keepDates->palette().color(QPalette::WindowText), QColor(Qt::white));
  QTest::keyClick(keepDates, Qt::Key_Space);
  auto* smallest = Control<QWidget>(*dialog, "lbl_rb_PngSmallest");
  smallest->setFocus(Qt::TabFocusReason);
  QTest::keyClick(smallest, Qt::Key_Space);
  Control<QLineEdit>(*dialog, "ed_ResizeWidth")->setText("300");
  Control<QLineEdit>(*dialog, "ed_ResizeHeight")->setText("200");
  // Return anywhere but on Cancel is OK.
  QTest::keyClick(Control<QWidget>(*dialog, "ed_ResizeHeight"), Qt::Key_Return);
  EXPECT_FALSE(dialog->isVisible());
  const TConversionSettings settings = Access::Settings(w);
  EXPECT_EQ(settings.quality, 60);
  EXPECT_TRUE(settings.keepDates);
  EXPECT_EQ(settings.pngCompression, TPngCompression::Smallest);
  EXPECT_EQ(settings.resize, (TResize{TResizeMode::Fit, 300, 200, false}));
}

TEST_F(OptionsDialogTest, SkippingExistingFilesOverridesTheOverwriteOrIndexChoice) {
  Tfrm_MainForm& w = MakeShown();
  // The window's choice is set to Overwrite first, so the test can show it coming back once Skip
  // is unticked.
  w.lbl_rb_DoOverwriteClick();
  Tfrm_OptionsDLG& dialog = Open(w);
  // The dialog's note is checked before Skip is ticked.
  EXPECT_TRUE(Control<QLabel>(dialog, "lbl_SkipNote")->text().contains("does not apply"));
  Do(dialog, "lbl_ckb_SkipExisting");
  Control<TFaceButton>(dialog, "btn_OK")->click();
  EXPECT_EQ(Access::Settings(w).namePolicy, TNamePolicy::Skip);
  // With Skip on, the window's Index choice is disabled and its tooltip names Skip existing files
  // as the reason.
  EXPECT_FALSE(Control<QWidget>(w, "lbl_rb_DoIndex")->isEnabled()) << "shown as not applying";
  EXPECT_TRUE(Control<QWidget>(w, "lbl_rb_DoIndex")->toolTip().contains("Skip existing files"));
  // The earlier `dialog` reference is used again after reopening, so this relies on the same
  // dialog object.
  Open(w);
  Do(dialog, "lbl_ckb_SkipExisting");
  Control<TFaceButton>(dialog, "btn_OK")->click();
  // Unticking Skip restores the Overwrite chosen in the window, so that choice was kept all along.
  EXPECT_EQ(Access::Settings(w).namePolicy, TNamePolicy::Overwrite)
      << "the window's choice is back";
  EXPECT_TRUE(Control<QWidget>(w, "lbl_rb_DoIndex")->isEnabled());
}

TEST_F(OptionsDialogTest, TheChoicesAreRememberedForTheNextStart) {
  Tfrm_MainForm& first = MakeShown();
  // Index 1 is a format other than the first-show default at index 0.
  Control<QComboBox>(first, "cb_Format")->setCurrentIndex(1);
  Control<QLineEdit>(first, "ed_Prefix")->setText("web_");
  Control<QLineEdit>(first, "ed_Sufix")->setText("_small");
  first.lbl_rb_DoOverwriteClick();
  first.lbl_rb_SpecificOutputDirClick();
  Control<QLineEdit>(first, "ed_OutputDir")->setText("/pics/out");
  Tfrm_OptionsDLG& dialog = Open(first);
  for (const char* step :
       {"ed_Quality=88", "cb_Resize=Long edge", "ed_ResizeWidth=1600", "lbl_ckb_SubFolders",
        "lbl_ckb_KeepTree", "lbl_ckb_KeepDates", "lbl_ckb_SkipExisting", "lbl_rb_PngFast"}) {
    Do(dialog, QString::fromLatin1(step));
  }
  Control<TFaceButton>(dialog, "btn_OK")->click();
  // OK writes the settings file at once, before any close.
  EXPECT_TRUE(QFile::exists(ChoicesFile())) << "OK remembers at once";
  // The suffix is changed after OK, so it can only reach the file through the close below.
  Control<QLineEdit>(first, "ed_Sufix")->setText("_smaller");
  const std::string chosen = Text(Access::Choices(first));
  first.close();

  // The first window is destroyed before the second is made, so the second reads only what the
  // file holds.
  window.reset();
  Tfrm_MainForm& second = MakeShown();
  EXPECT_EQ(Text(Access::Choices(second)), chosen);
  EXPECT_EQ(Control<QLineEdit>(second, "ed_Sufix")->text(), "_smaller") << "closing remembers";
  EXPECT_TRUE(Control<QRadioButton>(second, "rb_SpecificOutputDir")->isChecked());
  EXPECT_TRUE(Control<QLineEdit>(second, "ed_OutputDir")->isEnabled());
  EXPECT_EQ(Access::Settings(second).namePolicy, TNamePolicy::Skip);
  // A file that was read without trouble leaves no notice in the progress label.
  EXPECT_TRUE(Control<QLabel>(second, "lbl_Progress")->text().isEmpty()) << "no notice";
  Tfrm_OptionsDLG& again = Open(second);
  EXPECT_EQ(Control<QLineEdit>(again, "ed_Quality")->text(), "88");
  EXPECT_EQ(Control<QComboBox>(again, "cb_Resize")->currentText(), "Long edge");
}

TEST_F(OptionsDialogTest, ADamagedSettingsFileGivesTheDefaultsAndANotice) {
  // The ASSERT inside the lambda returns only from the lambda, but it still marks the test as
  // failed.
  const auto write = [this](const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(ChoicesFile()).path());
    QFile file(ChoicesFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  };
  // Sixteen bytes that are not settings text. The length is given explicitly so the embedded zero
  // bytes are written too.
  write(QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));
  Tfrm_MainForm& w = MakeShown();  // an unexpected message box would fail the test
  EXPECT_EQ(Text(Access::Choices(w)), Text(TWindowChoices{}));
  EXPECT_EQ(Control<QComboBox>(w, "cb_Format")->currentIndex(), 0);
  const QLabel* notice = Control<QLabel>(w, "lbl_Progress");
  // The damage is reported in the progress label, not in a message box.
  EXPECT_TRUE(notice->text().startsWith("Settings not read")) << notice->text().toStdString();
  EXPECT_TRUE(notice->toolTip().contains(ChoicesFile())) << notice->toolTip().toStdString();
  // The notice must end left of the Convert button, so it fits on one line beside it.
  EXPECT_LE(notice->geometry().right(), Control<QWidget>(w, "btn_Do")->x()) << "one line";
  w.close();
  // On close the damaged file is kept under the ".bad" suffix, and a fresh file is written in its
  // place.
  EXPECT_TRUE(QFile::exists(ChoicesFile() + ".bad")) << "the damaged file is kept";
  // The file written on close reads back without a damage text.
  EXPECT_EQ(ReadWindowChoices(ChoicesFile().toStdString()).damage, "");

  // A value out of range is refused alone.
  window.reset();
  // A readable file with one out-of-range value. Quality 500 is above 100, so only quality falls
  // back to its default while the prefix is still read.
  write("tovFeXo settings 1\nquality=500\nprefix=kept_\n");
  Tfrm_MainForm& second = MakeShown();
  EXPECT_EQ(Access::Settings(second).quality, kDefaultQuality);
  EXPECT_EQ(Control<QLineEdit>(second, "ed_Prefix")->text(), "kept_");
  EXPECT_TRUE(Control<QLabel>(second, "lbl_Progress")->text().contains("quality"));
}

// A folder dropped brings its pictures, with "Include sub-folders" those of its sub-folders too;
// each remembers the folder it came with. A link that leads back up is told and not followed.
TEST_F(OptionsDialogTest, AFolderDroppedBringsItsPicturesWithOrWithoutSubFolders) {
  const QStringList files = Files(
      {"drop/a.png", "drop/sub/b.jpg", "drop/sub/deep/c.bmp", "drop/sub/notes.txt", "single.png"});
  const QString root = folder.filePath("drop");
  // The link inside drop/sub points back to drop itself, a loop a folder walk must not follow.
  // symlink returns 0 on success.
  ASSERT_EQ(::symlink(root.toUtf8().constData(), (root + "/sub/loop").toUtf8().constData()), 0);
  const auto drop = [&](Tfrm_MainForm& w) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(root), QUrl::fromLocalFile(files[4])});
    // The enter event is sent before the drop, as a real drag would send it. Both are delivered
    // straight to the window.
    QDragEnterEvent enter(QPoint(20, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &enter);
    QDropEvent event(QPointF(20, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &event);
    EXPECT_TRUE(event.isAccepted());
  };
  // Header rows are left out. Each file is paired with its tree root: empty for a file dropped
  // alone, and the dropped folder for the files found in it.
  const auto queued = [](const Tfrm_MainForm& w) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const TtovFileInfo& entry : Access::Queue(w)) {
      if (!entry.IsHeader) files.emplace_back(entry.FilePath, entry.TreeRoot);
    }
    return files;
  };
  const std::string top = root.toStdString();
  {
    SCOPED_TRACE("without sub-folders");
    Tfrm_MainForm& w = MakeShown();
    drop(w);
    // Sorted and grouped by folder, as always.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {files[4].toStdString(), ""}, {files[0].toStdString(), top}};
    EXPECT_EQ(queued(w), expected);
  }
  {
    SCOPED_TRACE("with sub-folders");
    // A new window starts without Include sub-folders, and the test ticks it through the dialog.
    window.reset();
    Tfrm_MainForm& w = MakeShown();
    Tfrm_OptionsDLG& dialog = Open(w);
    Do(dialog, "lbl_ckb_SubFolders");
    Control<TFaceButton>(dialog, "btn_OK")->click();
    // The recorder is made after OK, so it records only what the drop produces.
    MessageRecorder recorder;
    drop(w);
    // b.jpg and c.bmp come from the sub-folders, while notes.txt and the loop link bring nothing.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {files[4].toStdString(), ""},
        {files[0].toStdString(), top},
        {files[1].toStdString(), top},
        {files[2].toStdString(), top}};
    EXPECT_EQ(queued(w), expected);
    // The message may come after the drop returns, so the event loop runs for up to 5000 ms before
    // the message is checked.
    ASSERT_TRUE(WaitFor([&] { return !recorder.messages.empty(); }, 5000));
    EXPECT_EQ(recorder.messages[0].Caption, "Folders left out");
    EXPECT_TRUE(recorder.messages[0].Text.contains(root + "/sub/loop: a link to a folder"))
        << recorder.messages[0].Text.toStdString();
  }
}

TEST_F(OptionsDialogTest, AFolderHandedOverBringsItsSubFoldersWhenAsked) {
  const QStringList files = Files({"hand/a.png", "hand/sub/b.png"});
  const std::string root = folder.filePath("hand").toStdString();
  Tfrm_MainForm& w = MakeShown();
  Tfrm_OptionsDLG& dialog = Open(w);
  Do(dialog, "lbl_ckb_SubFolders");
  Control<TFaceButton>(dialog, "btn_OK")->click();
  // A folder handed over by path gets the same sub-folder walk as a dropped one.
  EXPECT_EQ(Access::HandOver(w, root), "");
  std::vector<std::string> queued;
  for (const TtovFileInfo& entry : Access::Queue(w)) {
    if (entry.IsHeader) continue;
    queued.push_back(entry.FilePath);
    // Every file, including the one in sub, keeps the handed-over folder as its tree root.
    EXPECT_EQ(entry.TreeRoot, root);
  }
  EXPECT_EQ(queued, (std::vector<std::string>{files[0].toStdString(), files[1].toStdString()}));
}

}  // namespace
}  // namespace fexo::test
