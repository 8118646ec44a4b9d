// The main window: layout, creation, first show with the skin, closing, dragging.
#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>

#include "MainFormTestSupport.h"
#include "converter/ProductPictures.h"
#include "engine/PictureFormat.h"
#include "resources/EmbeddedFiles.h"
#include "skin/ClickLabel.h"
#include "skin/FaceButton.h"
#include "skin/Image.h"
#include "skin/ThemeContainer.h"
#include "skin/ThemeController.h"

namespace fexo::test {
namespace {

// Checks the window's fixed layout: size, position, title, control geometries, caption texts and
// positions, tooltips, the format list and the hidden radio buttons.
TEST_F(MainFormFixture, ControlsSitWhereTheLayoutPutsThem) {
  Tfrm_MainForm& w = Make();
  EXPECT_EQ(w.size(), QSize(650, 327));
  EXPECT_EQ(w.pos(), QPoint(339, 176));
  EXPECT_EQ(w.windowTitle(), "tovFexo");
  struct Case {
    const char* name;
    QRect geometry;
  };
  // geometry() is in parent coordinates, so small entries such as {5, 6} for img_rb_DoOverwrite
  // are measured from that control's container, not from the window's corner.
  const Case cases[] = {
      {"Bevel3", {288, 76, 346, 178}},
      {"Image1", {472, 16, 154, 50}},
      {"Bevel1", {16, 48, 218, 208}},
      {"Image2", {240, 128, 32, 64}},
      {"Bevel2", {16, 256, 616, 10}},
      {"btn_Do", {352, 280, 136, 26}},
      {"btn_Close", {496, 280, 136, 26}},
      {"img_rb_SameDirectory", {309, 209, 16, 16}},
      {"img_rb_SpecificOuputDir", {396, 209, 16, 16}},
      {"toolbar_open", {18, 50, 214, 26}},
      {"Panel1", {18, 76, 198, 178}},
      {"pbar", {18, 288, 318, 12}},
      {"cb_Format", {424, 88, 196, 19}},
      {"ed_Prefix", {396, 120, 56, 19}},
      {"ed_Sufix", {564, 120, 56, 19}},
      {"ed_OutputDir", {312, 228, 253, 19}},
      {"pnl_parent1", {304, 168, 318, 26}},
      {"img_rb_DoOverwrite", {5, 6, 16, 16}},
      {"img_rb_DoIndex", {93, 6, 16, 16}},
      {"scroll", {215, 76, 17, 178}},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE tags any failure in this iteration with the control's name, so a wrong
    // rectangle points to the control that moved.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Control<QWidget>(w, c.name)->geometry(), c.geometry);
  }

  struct Text {
    const char* name;
    QPoint at;
    const char* text;
  };
  const Text texts[] = {
      {"Label1", {32, 8}, "tovarel.FeXo - your small converter tool"},
      {"Label2", {296, 88}, "Choose the new format:"},
      {"Label3", {296, 120}, "Prefix for new files:"},
      {"Label4", {464, 120}, "Sufix for new files:"},
      {"Label5", {296, 152}, "What should be done if a converted file already exists?"},
      {"Label6", {296, 192}, "Save the file(s) in a separate folder?"},
      {"Label8", {16, 32}, "File Input Selection"},
      {"Label9", {286, 60}, "Ouput Settings"},
      {"lbl_rb_SameDirectory", {328, 210}, "No"},
      {"lbl_rb_SpecificOutputDir", {416, 210}, "Yes:"},
      {"lbl_BrowseOutputDir", {572, 230}, "Browse..."},
      {"lbl_rb_DoOverwrite", {24, 6}, "Overwrite it"},
      {"lbl_rb_DoIndex", {112, 6}, "Place an index at the end of filename"},
  };
  for (const Text& t : texts) {
    SCOPED_TRACE(t.name);
    const QLabel* label = Control<QLabel>(w, t.name);
    // pos() is relative to the label's parent, like the geometries above.
    EXPECT_EQ(label->pos(), t.at);
    EXPECT_EQ(label->text(), t.text);
    // Every caption fits inside its parent.
    EXPECT_TRUE(label->parentWidget()->rect().contains(label->geometry()));
  }

  const std::pair<const char*, const char*> hints[] = {
      {"btn_Do", "Convert all files from queue"},
      {"btn_Close", "Close application"},
      {"lbl_BrowseOutputDir", "Browse folders for output path"},
      {"toolbtn_open", "Add one or more files to the queue"},
      {"toolbtn_delete", "Delete the selected file"},
      {"toolbtn_clear", "Clear the current queue"},
      {"cb_Format", "Choose format"},
      {"ed_Prefix", "file prefix"},
      {"ed_Sufix", "file sufix"},
  };
  // Each pair names a control and the exact tooltip it must carry; a control with an empty or
  // changed hint fails here.
  for (const auto& [name, hint] : hints) EXPECT_EQ(Control<QWidget>(w, name)->toolTip(), hint);

  // The format choice: the first three as they have always been, the formats added since after.
  const QComboBox* format = Control<QComboBox>(w, "cb_Format");
  // The item count follows WritableFormats(), so adding a writable format adds an entry, while the
  // fixed itemText positions below pin the order of the first six.
  EXPECT_EQ(format->count(), int(WritableFormats().size()));
  EXPECT_EQ(format->itemText(0), "Bitmap Image (*.bmp)");
  EXPECT_EQ(format->itemText(1), "Portable Network Graphics (*.png)");
  EXPECT_EQ(format->itemText(2), "Jpeg Image (*.jpg)");
  EXPECT_EQ(format->itemText(3), "WebP Image (*.webp)");
  EXPECT_EQ(format->itemText(4), "AVIF Image (*.avif)");
  EXPECT_EQ(format->itemText(5), "TIFF Image (*.tif)");
  // The four radio buttons stay hidden and take no focus, so the keyboard never lands on an
  // invisible control; the lbl_rb_ clicks used elsewhere still check them, as the hide-and-show
  // test shows.
  for (const char* name :
       {"rb_SameDirectory", "rb_SpecificOutputDir", "rb_DoOverwrite", "rb_DoIndex"}) {
    SCOPED_TRACE(name);
    const QRadioButton* hidden = Control<QRadioButton>(w, name);
    EXPECT_TRUE(hidden->isHidden());
    EXPECT_EQ(hidden->focusPolicy(), Qt::NoFocus);
  }
  // Qt groups auto-exclusive radio buttons by parent widget, so rb_DoIndex sitting in pnl_parent1
  // while rb_SameDirectory sits on the window keeps the overwrite/index choice apart from the
  // folder choice.
  EXPECT_EQ(Control<QRadioButton>(w, "rb_DoIndex")->parentWidget(),
            Control<QFrame>(w, "pnl_parent1"));
  EXPECT_EQ(Control<QRadioButton>(w, "rb_SameDirectory")->parentWidget(), &w);
}

// Creation keeps the skin and queues every command-line file before the window is shown; the first
// show then adds the folder headers.
TEST_F(MainFormFixture, CreationKeepsTheSkinAndQueuesEveryArgument) {
  const QStringList files = Files({"pics/a.png", "other/b.png", "third/c.png"});
  const std::string pics = folder.filePath("pics/").toStdString();
  Tfrm_MainForm& w = Make(files);
  const TtovFormMask* mask = Access::FormMask(w);
  ASSERT_NE(mask, nullptr);
  EXPECT_NE(Access::ThemeController(w), nullptr);
  EXPECT_EQ(mask->Name, "AshTheme");
  EXPECT_EQ(mask->CloseButtonTop, 16);
  // FirstShow is still true because nothing has been shown yet.
  EXPECT_TRUE(Access::FirstShow(w));
  EXPECT_TRUE(Access::CanClose(w));
  // False here means no early exit code was set; compare the gate test, where the code is 0 and
  // still counts as set.
  EXPECT_FALSE(w.EarlyExitCode());
  const TtovFileInfos& queue = Access::Queue(w);
  ASSERT_EQ(queue.size(), 3u);
  // Before the first show the queue holds the arguments in their given order, one entry each.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(queue[i].FilePath, files[i].toStdString());
  EXPECT_EQ(queue[0].FolderPath, pics);

  w.show();
  // Three files in three folders give three headers plus three files, so 3 becomes 6.
  ASSERT_EQ(queue.size(), 6u) << "a header for each folder";
  EXPECT_TRUE(queue[0].IsHeader);
  // Row 0 shows the other/ folder, not the pics/ folder of the first argument, so the displayed
  // order is not the argument order; b.png follows its header.
  EXPECT_EQ(Row(0)->text().toStdString(), folder.filePath("other/").toStdString());
  EXPECT_EQ(Row(1)->text(), "b.png");
  // Convert is enabled because the queue is not empty.
  EXPECT_TRUE(Control<TFaceButton>(w, "btn_Do")->isEnabled());
}

TEST_F(MainFormFixture, WindowWithoutTheGateHasNoSkin) {
  // A null gate builds the window with no form mask and no theme controller.
  window = std::make_unique<Tfrm_MainForm>(QStringList{}, nullptr);
  EXPECT_EQ(Access::FormMask(*window), nullptr);
  EXPECT_EQ(Access::ThemeController(*window), nullptr);
  window->show();
  // Without a skin the window keeps its native frame.
  EXPECT_FALSE(window->windowFlags() & Qt::FramelessWindowHint);
  // The radio image for rb_DoIndex gets no picture when there is no skin.
  EXPECT_TRUE(Control<TtovImage>(*window, "img_rb_DoIndex")->Picture().isNull());
}

// A gate that decides the process must end.
void EndingGate(TStartupGate& gate) { gate.ExitCode = 0; }

// The gate sets ExitCode to 0. EarlyExitCode then reports that 0 as a real value, FirstShow stays
// false and the argument is never queued.
TEST_F(MainFormFixture, GateThatEndsTheProcessStopsTheCreation) {
  window = std::make_unique<Tfrm_MainForm>(QStringList{"/pics/a.png"}, EndingGate);
  EXPECT_EQ(window->EarlyExitCode(), 0);
  EXPECT_FALSE(Access::FirstShow(*window));
  EXPECT_TRUE(Access::Queue(*window).empty());
}

// The first show makes the window frameless, cuts it to the frame's shape and registers the
// skinned controls with the theme controller, each under its style name.
TEST_F(MainFormFixture, FirstShowSkinsTheWindowAndRegistersItsControls) {
  Tfrm_MainForm& w = MakeShown();
  EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_FALSE(w.mask().isEmpty()) << "the window is cut to the frame's shape";
  const TtovThemeController& controller = *Access::ThemeController(w);
  const std::pair<const char*, const char*> registered[] = {{"Panel1", "AshEdit_Transparent"},
                                                            {"toolbar_open", "AshEdit"},
                                                            {"pnl_parent1", "AshEdit_Transparent"},
                                                            {"cb_Format", "AshEdit"},
                                                            {"ed_Prefix", "AshEdit"},
                                                            {"ed_Sufix", "AshEdit"},
                                                            {"ed_OutputDir", "AshEdit"}};
  // Registration is contiguous from Panel1, so the loop reads Controls[first + i] and checks both
  // the order and each style name.
  const int first = controller.FindControl(Control<QWidget>(w, "Panel1"));
  ASSERT_GE(first, 0);
  for (std::size_t i = 0; i < std::size(registered); ++i) {
    SCOPED_TRACE(registered[i].first);
    EXPECT_EQ(controller.Controls[first + i]->objectName(), registered[i].first)
        << "registration order";
    EXPECT_EQ(controller.GetControlStyleName(registered[i].first), registered[i].second);
  }
  // The edits carry the style's look: grey background, white bold text.
  const QLineEdit* prefix = Control<QLineEdit>(w, "ed_Prefix");
  // 128, 128, 128 is the grey base the test expects for the edits.
  EXPECT_EQ(prefix->palette().color(QPalette::Base), QColor(128, 128, 128));
  EXPECT_TRUE(prefix->font().bold());
}

// The share of a face's caption area that the caption turned white.
int WhitePixels(const QImage& face) {
  int white = 0;
  for (int y = 5; y < 20; ++y) {
    for (int x = 8; x < 60; ++x) white += face.pixelColor(x, y) == Qt::white;
  }
  return white;
}

TEST_F(MainFormFixture, FirstShowDrawsTheCaptionsIntoTheButtonFaces) {
  Tfrm_MainForm& w = Make();
  auto* convert = Control<TFaceButton>(w, "btn_Do");
  auto* close = Control<TFaceButton>(w, "btn_Close");
  // Before the first show the face has no white in that block, so any white found later comes from
  // the drawn caption.
  EXPECT_EQ(WhitePixels(convert->Face()), 0);
  const QImage rawFace = ProductPicture("product/btn_do.bmp");
  EXPECT_EQ(rawFace.size(), QSize(136, 26));
  // Byte 28 of a BMP file is the bits-per-pixel field of its header; 24 means the source face is
  // stored as a 24-bit bitmap.
  EXPECT_EQ(FindEmbeddedFile("product/btn_do.bmp")[28], 24) << "a 24-bit bitmap";
  w.show();
  // More than 8 of the 780 pixels must turn white once the caption is drawn.
  EXPECT_GT(WhitePixels(convert->Face()), 8);
  EXPECT_GT(WhitePixels(close->Face()), 8);
  EXPECT_FALSE(convert->isEnabled()) << "nothing queued";
  EXPECT_TRUE(close->isEnabled());
  EXPECT_TRUE(Control<QLabel>(w, "lbl_Progress")->text().isEmpty());
  // -1 means no queue row is selected.
  EXPECT_EQ(Access::SelectedIndex(w), -1);
}

// Hiding and showing again must keep the user's options and must not run the first-show skinning a
// second time.
TEST_F(MainFormFixture, HidingAndShowingAgainKeepsOptionsAndSkinsOnce) {
  Tfrm_MainForm& w = MakeShown();
  auto* convert = Control<TFaceButton>(w, "btn_Do");
  auto* prefix = Control<QLineEdit>(w, "ed_Prefix");
  auto* format = Control<QComboBox>(w, "cb_Format");
  auto* outputDir = Control<QLineEdit>(w, "ed_OutputDir");
  // Keeps a copy of the face drawn at the first show, to compare after the second.
  const QImage face = convert->Face();
  prefix->setText("pre_");
  format->setCurrentIndex(2);
  // The label click checks the hidden rb_SpecificOutputDir and enables the output folder edit.
  w.lbl_rb_SpecificOutputDirClick();
  outputDir->setText("/out");
  w.hide();
  w.show();
  EXPECT_EQ(prefix->text(), "pre_");
  EXPECT_EQ(format->currentIndex(), 2);
  EXPECT_TRUE(Control<QRadioButton>(w, "rb_SpecificOutputDir")->isChecked());
  EXPECT_EQ(outputDir->text(), "/out");
  EXPECT_TRUE(outputDir->isEnabled());
  EXPECT_EQ(convert->Face(), face) << "the captions are drawn once";
  // Counts the theme controller's form records that point at this window; a second skinning pass
  // would add another.
  int records = 0;
  for (const TtovThFormData& record : Access::ThemeController(w)->FormData) {
    records += record.Form == &w;
  }
  EXPECT_EQ(records, 1);
}

// While a file of the run is still being read the window cannot close: Close, the skin's close
// box, Escape and a close request from outside each say why instead; once the run is over Close
// closes.
TEST_F(MainFormFixture, CloseDuringARunIsRefusedWithItsReason) {
  // The recorder captures every message box shown while it is alive, so the four refusals can be
  // counted.
  Tfrm_MainForm& w = MakeShown();
  MessageRecorder recorder;
  const QString picture = Files({"a/1.png"}).front();
  // A real 4x4 PNG is written so the loader has a readable file once the gate lets it through.
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(picture, "PNG"));
  // The gate's loader blocks on the held path, which keeps the run alive until ReleaseAll.
  LoadGate gate;
  w.SetPictureLoader(gate.Loader());
  gate.Hold(picture.toStdString());
  w.AddDialogFiles({picture});
  // Clicking Convert starts the run; the held file keeps Running() true.
  Control<TFaceButton>(w, "btn_Do")->click();
  ASSERT_TRUE(w.Running());
  EXPECT_FALSE(Access::CanClose(w));
  // Four close attempts follow: Close, the skin's close box, Escape and a plain QCloseEvent sent
  // from outside.
  Control<TFaceButton>(w, "btn_Close")->click();
  w.findChild<QAbstractButton*>(QStringLiteral("btn_skin_close"))->click();
  QTest::keyClick(&w, Qt::Key_Escape);
  QCloseEvent fromOutside;
  QCoreApplication::sendEvent(&w, &fromOutside);
  // The close event is ignored, so the window stays open.
  EXPECT_FALSE(fromOutside.isAccepted());
  EXPECT_TRUE(w.isVisible());
  // One message per attempt, all with the same text, each telling the user to press Stop.
  ASSERT_EQ(recorder.messages.size(), 4u);
  for (const TMessage& message : recorder.messages) {
    EXPECT_EQ(message.Text, recorder.messages[0].Text);
    EXPECT_TRUE(message.Text.contains("Press Stop")) << message.Text.toStdString();
  }
  gate.ReleaseAll();
  // WaitFor polls until the run has finished after the held file is released.
  ASSERT_TRUE(WaitFor([&w] { return !w.Running(); }));
  EXPECT_TRUE(Access::CanClose(w));
  Control<TFaceButton>(w, "btn_Close")->click();
  EXPECT_FALSE(w.isVisible());
  // The successful close shows no new message, so the count stays at 4.
  EXPECT_EQ(recorder.messages.size(), 4u);
}

TEST_F(MainFormFixture, DraggingTheLogoOrTheOptionsFrameMovesTheWindow) {
  Tfrm_MainForm& w = MakeShown();
  // Queues one file so the list has rows: Row(0) is the folder header and Row(1) the file.
  w.AddDialogFiles(Files({"a/1.png"}));
  QWidget* list = Control<QWidget>(w, "Panel1");
  struct Case {
    const char* name;
    QWidget* target;
    bool moves;
  };
  // The logo, the options frame and the bare part of the list drag the window; an edit, a button
  // and a queue row do not.
  const Case cases[] = {
      {"logo", Control<QWidget>(w, "Image1"), true},
      {"options frame", Control<QWidget>(w, "Bevel3"), true},
      {"empty part of the list", list, true},
      {"edit", Control<QWidget>(w, "ed_Prefix"), false},
      // Nothing is selected: its click changes nothing.
      {"button", Control<QWidget>(w, "toolbtn_delete"), false},
      {"queue row", Row(1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QPoint before = w.pos();
    // Press low in the list panel, below its rows.
    if (c.target == list) {
      // Press at (100, 150) and move to (105, 152): a 5 by 2 step, the same as DragBy5x2 makes
      // elsewhere.
      SendMouse(c.target, QEvent::MouseButtonPress, {100, 150});
      SendMouse(c.target, QEvent::MouseMove, {105, 152});
      SendMouse(c.target, QEvent::MouseButtonRelease, {105, 152});
    } else {
      DragBy5x2(c.target);
    }
    // A dragging surface moves the window by exactly the mouse step, others by nothing.
    EXPECT_EQ(w.pos() - before, c.moves ? QPoint(5, 2) : QPoint(0, 0));
  }
  EXPECT_TRUE(w.isVisible());
}

// Clicking or dragging on a bare surface must leave the keyboard focus in the edit that held it,
// so typing still goes there.
TEST_F(MainFormFixture, ClickOrDragOnTheSurfaceLeavesTheFocusInItsEdit) {
  Tfrm_MainForm& w = MakeShown();
  w.lbl_rb_SpecificOutputDirClick();  // enables the output folder field
  // The window must be the active one, or setFocus below would not make the edit the focus widget.
  w.activateWindow();
  QCoreApplication::processEvents();
  ASSERT_EQ(QApplication::activeWindow(), &w);
  auto* prefix = Control<QLineEdit>(w, "ed_Prefix");
  auto* suffix = Control<QLineEdit>(w, "ed_Sufix");
  auto* outputDir = Control<QLineEdit>(w, "ed_OutputDir");
  struct Case {
    const char* name;
    QLineEdit* edit;
    QWidget* surface;
    bool drag;
  };
  const Case cases[] = {
      {"prefix, click on the bare window", prefix, &w, false},
      {"suffix, drag on the logo", suffix, Control<QWidget>(w, "Image1"), true},
      {"output folder, click on the options frame", outputDir, Control<QWidget>(w, "Bevel3"),
       false},
      {"prefix, drag on the empty part of the list", prefix, Control<QWidget>(w, "Panel1"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All three edits are emptied each round, so the check below sees only this round's typing.
    for (QLineEdit* edit : {prefix, suffix, outputDir}) edit->clear();
    c.edit->setFocus(Qt::MouseFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), c.edit);
    const QPoint at(4, 100);  // low in the list panel, below its rows; bare elsewhere
    SendMouse(c.surface, QEvent::MouseButtonPress, at);
    if (c.drag) SendMouse(c.surface, QEvent::MouseMove, at + QPoint(5, 2));
    SendMouse(c.surface, QEvent::MouseButtonRelease, at + (c.drag ? QPoint(5, 2) : QPoint()));
    EXPECT_EQ(QApplication::focusWidget(), c.edit);
    QTest::keyClicks(nullptr, QStringLiteral("typed"));  // to whatever holds the focus
    // Only the edit that kept the focus receives the text; the other two stay empty.
    for (QLineEdit* edit : {prefix, suffix, outputDir}) {
      EXPECT_EQ(edit->text(), edit == c.edit ? QStringLiteral("typed") : QString())
          << edit->objectName().toStdString();
    }
  }
}

TEST_F(MainFormFixture, ApplicationIconHoldsSeveralSizes) {
  // The icon is registered first, since MainIcon() reads it.
  RegisterMainIcon();
  const QIcon icon = MainIcon();
  ASSERT_FALSE(icon.isNull());
  const QList<QSize> sizes = icon.availableSizes();
  // Each listed size must be present in the icon, from 16 up to 256 pixels.
  for (const QSize size : {QSize(16, 16), QSize(32, 32), QSize(48, 48), QSize(256, 256)}) {
    EXPECT_TRUE(sizes.contains(size)) << size.width();
  }
  // A newly made window carries the application icon.
  EXPECT_FALSE(Make().windowIcon().isNull());
}

}  // namespace
}  // namespace fexo::test
