// The main window: layout, creation, first show with the skin, closing, dragging.
#include <QApplication>
#include <QComboBox>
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
#include "resources/EmbeddedFiles.h"
#include "skin/ClickLabel.h"
#include "skin/FaceButton.h"
#include "skin/Image.h"
#include "skin/ThemeContainer.h"
#include "skin/ThemeController.h"

namespace fexo::test {
namespace {

TEST_F(MainFormFixture, ControlsSitWhereTheLayoutPutsThem) {
  Tfrm_MainForm& w = Make();
  EXPECT_EQ(w.size(), QSize(650, 327));
  EXPECT_EQ(w.pos(), QPoint(339, 176));
  EXPECT_EQ(w.windowTitle(), "tovFexo");
  struct Case {
    QWidget* control;
    QRect geometry;
  };
  const Case cases[] = {
      {w.Bevel3, {288, 76, 346, 178}},
      {w.Image1, {472, 16, 154, 50}},
      {w.Bevel1, {16, 48, 218, 208}},
      {w.Image2, {240, 128, 32, 64}},
      {w.Bevel2, {16, 256, 616, 10}},
      {w.btn_Do, {352, 280, 136, 26}},
      {w.btn_Close, {496, 280, 136, 26}},
      {w.img_rb_SameDirectory, {309, 209, 16, 16}},
      {w.img_rb_SpecificOuputDir, {396, 209, 16, 16}},
      {w.toolbar_open, {18, 50, 214, 26}},
      {w.Panel1, {18, 76, 198, 178}},
      {w.pbar, {18, 288, 318, 12}},
      {w.cb_Format, {424, 88, 196, 19}},
      {w.ed_Prefix, {396, 120, 56, 19}},
      {w.ed_Sufix, {564, 120, 56, 19}},
      {w.ed_OutputDir, {312, 228, 253, 19}},
      {w.pnl_parent1, {304, 168, 318, 26}},
      {w.img_rb_DoOverwrite, {5, 6, 16, 16}},
      {w.img_rb_DoIndex, {93, 6, 16, 16}},
      {w.scroll, {215, 76, 17, 178}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control->objectName().toStdString());
    EXPECT_EQ(c.control->geometry(), c.geometry);
  }

  struct Text {
    QLabel* label;
    QPoint at;
    const char* text;
  };
  const Text texts[] = {
      {w.Label1, {32, 8}, "tovarel.FeXo - your small converter tool"},
      {w.Label2, {296, 88}, "Choose the new format:"},
      {w.Label3, {296, 120}, "Prefix for new files:"},
      {w.Label4, {464, 120}, "Sufix for new files:"},
      {w.Label5, {296, 152}, "What should be done if a converted file already exists?"},
      {w.Label6, {296, 192}, "Save the file(s) in a separate folder?"},
      {w.Label8, {16, 32}, "File Input Selection"},
      {w.Label9, {286, 60}, "Ouput Settings"},
      {w.lbl_rb_SameDirectory, {328, 210}, "No"},
      {w.lbl_rb_SpecificOutputDir, {416, 210}, "Yes:"},
      {w.lbl_BrowseOutputDir, {572, 230}, "Browse..."},
      {w.lbl_rb_DoOverwrite, {24, 6}, "Overwrite it"},
      {w.lbl_rb_DoIndex, {112, 6}, "Place an index at the end of filename"},
  };
  for (const Text& t : texts) {
    SCOPED_TRACE(t.text);
    EXPECT_EQ(t.label->pos(), t.at);
    EXPECT_EQ(t.label->text(), t.text);
    // Every caption fits inside its parent.
    EXPECT_TRUE(t.label->parentWidget()->rect().contains(t.label->geometry()));
  }

  const std::pair<QWidget*, const char*> hints[] = {
      {w.btn_Do, "Convert all files from queue"},
      {w.btn_Close, "Close application"},
      {w.lbl_BrowseOutputDir, "Browse folders for output path"},
      {w.toolbtn_open, "Add one or more files to the queue"},
      {w.toolbtn_delete, "Delete the selected file"},
      {w.toolbtn_clear, "Clear the current queue"},
      {w.cb_Format, "Choose format"},
      {w.ed_Prefix, "file prefix"},
      {w.ed_Sufix, "file sufix"},
  };
  for (const auto& [control, hint] : hints) EXPECT_EQ(control->toolTip(), hint);

  EXPECT_EQ(w.cb_Format->count(), 3);
  EXPECT_EQ(w.cb_Format->itemText(1), "Portable Network Graphics (*.png)");
  EXPECT_EQ(w.cb_Format->itemText(2), "Jpeg Image (*.jpg)");
  for (QRadioButton* hidden :
       {w.rb_SameDirectory, w.rb_SpecificOutputDir, w.rb_DoOverwrite, w.rb_DoIndex}) {
    EXPECT_TRUE(hidden->isHidden());
    EXPECT_EQ(hidden->focusPolicy(), Qt::NoFocus);
  }
  EXPECT_EQ(w.rb_DoIndex->parentWidget(), w.pnl_parent1);
  EXPECT_EQ(w.rb_SameDirectory->parentWidget(), &w);
}

TEST_F(MainFormFixture, TabOrderFollowsTheLayout) {
  Tfrm_MainForm& w = Make();
  const std::vector<const QWidget*> expected = {
      w.toolbar_open,         w.Panel1,      w.pbar,      w.rb_SameDirectory,
      w.rb_SpecificOutputDir, w.cb_Format,   w.ed_Prefix, w.ed_Sufix,
      w.ed_OutputDir,         w.pnl_parent1, w.scroll};
  // The window's focus chain, with children of these controls and other widgets left out.
  std::vector<const QWidget*> chain;
  for (const QWidget* next = w.nextInFocusChain(); next != &w; next = next->nextInFocusChain()) {
    if (std::find(expected.begin(), expected.end(), next) != expected.end()) chain.push_back(next);
  }
  EXPECT_EQ(chain, expected);
}

TEST_F(MainFormFixture, CreationKeepsTheSkinAndQueuesOnlyTheFirstArgument) {
  Tfrm_MainForm& w = Make({"/pics/a.png", "/other/b.png", "/third/c.png"});
  EXPECT_NE(w.FormMask, nullptr);
  EXPECT_NE(w.ThemeController, nullptr);
  EXPECT_EQ(w.FormMask->Name, "AshTheme");
  EXPECT_EQ(w.FormMask->CloseButtonTop, 16);
  EXPECT_TRUE(w.FirstShow);
  EXPECT_TRUE(w.CanClose);
  EXPECT_FALSE(w.EarlyExitCode());
  ASSERT_EQ(w.Queue.size(), 1u);
  EXPECT_EQ(w.Queue[0].FilePath, "/pics/a.png");
  EXPECT_EQ(w.Queue[0].FolderPath, "/pics/");

  w.show();
  ASSERT_EQ(w.Queue.size(), 2u);
  EXPECT_TRUE(w.Queue[0].IsHeader);
  EXPECT_EQ(Row(0)->text(), "/pics/");
  EXPECT_EQ(Row(1)->text(), "a.png");
  EXPECT_TRUE(w.btn_Do->isEnabled());
}

TEST_F(MainFormFixture, WindowWithoutTheGateHasNoSkin) {
  window = std::make_unique<Tfrm_MainForm>(QStringList{}, nullptr);
  EXPECT_EQ(window->FormMask, nullptr);
  EXPECT_EQ(window->ThemeController, nullptr);
  window->show();
  EXPECT_FALSE(window->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(window->img_rb_DoIndex->Picture().isNull());
}

// A gate that decides the process must end.
void EndingGate(TStartupGate& gate) { gate.ExitCode = 0; }

TEST_F(MainFormFixture, GateThatEndsTheProcessStopsTheCreation) {
  window = std::make_unique<Tfrm_MainForm>(QStringList{"/pics/a.png"}, EndingGate);
  EXPECT_EQ(window->EarlyExitCode(), 0);
  EXPECT_FALSE(window->FirstShow);
  EXPECT_TRUE(window->Queue.empty());
}

TEST_F(MainFormFixture, FirstShowSkinsTheWindowAndRegistersItsControls) {
  Tfrm_MainForm& w = MakeShown();
  EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_FALSE(w.mask().isEmpty()) << "the window is cut to the frame's shape";
  TtovThemeController& controller = *w.ThemeController;
  const std::pair<const char*, const char*> registered[] = {{"Panel1", "AshEdit_Transparent"},
                                                            {"toolbar_open", "AshEdit"},
                                                            {"pnl_parent1", "AshEdit_Transparent"},
                                                            {"cb_Format", "AshEdit"},
                                                            {"ed_Prefix", "AshEdit"},
                                                            {"ed_Sufix", "AshEdit"},
                                                            {"ed_OutputDir", "AshEdit"}};
  const int first = controller.FindControl(w.Panel1);
  ASSERT_GE(first, 0);
  for (std::size_t i = 0; i < std::size(registered); ++i) {
    SCOPED_TRACE(registered[i].first);
    EXPECT_EQ(controller.Controls[first + i]->objectName(), registered[i].first)
        << "registration order";
    EXPECT_EQ(controller.GetControlStyleName(registered[i].first), registered[i].second);
  }
  // The edits carry the style's look: grey background, white bold text.
  EXPECT_EQ(w.ed_Prefix->palette().color(QPalette::Base), QColor(128, 128, 128));
  EXPECT_TRUE(w.ed_Prefix->font().bold());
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
  EXPECT_EQ(WhitePixels(w.btn_Do->Face()), 0);
  const QImage rawFace = ProductPicture("product/btn_do.bmp");
  EXPECT_EQ(rawFace.size(), QSize(136, 26));
  EXPECT_EQ(FindEmbeddedFile("product/btn_do.bmp")[28], 24) << "a 24-bit bitmap";
  w.show();
  EXPECT_GT(WhitePixels(w.btn_Do->Face()), 8);
  EXPECT_GT(WhitePixels(w.btn_Close->Face()), 8);
  EXPECT_FALSE(w.btn_Do->isEnabled()) << "nothing queued";
  EXPECT_TRUE(w.btn_Close->isEnabled());
  EXPECT_TRUE(w.lbl_Progress->text().isEmpty());
  EXPECT_EQ(w.SelectedIndex, -1);
}

TEST_F(MainFormFixture, HidingAndShowingAgainKeepsOptionsAndSkinsOnce) {
  Tfrm_MainForm& w = MakeShown();
  const QImage face = w.btn_Do->Face();
  w.ed_Prefix->setText("pre_");
  w.cb_Format->setCurrentIndex(2);
  w.lbl_rb_SpecificOutputDirClick();
  w.ed_OutputDir->setText("/out");
  w.hide();
  w.show();
  EXPECT_EQ(w.ed_Prefix->text(), "pre_");
  EXPECT_EQ(w.cb_Format->currentIndex(), 2);
  EXPECT_TRUE(w.rb_SpecificOutputDir->isChecked());
  EXPECT_EQ(w.ed_OutputDir->text(), "/out");
  EXPECT_TRUE(w.ed_OutputDir->isEnabled());
  EXPECT_EQ(w.btn_Do->Face(), face) << "the captions are drawn once";
  int records = 0;
  for (const TtovThFormData& record : w.ThemeController->FormData) records += record.Form == &w;
  EXPECT_EQ(records, 1);
}

TEST_F(MainFormFixture, CloseIsRefusedWhileARunCannotBeLeft) {
  Tfrm_MainForm& w = MakeShown();
  w.CanClose = false;
  w.btn_Close->click();
  EXPECT_TRUE(w.isVisible());
  w.CanClose = true;
  w.btn_Close->click();
  EXPECT_FALSE(w.isVisible());
}

TEST_F(MainFormFixture, DraggingTheLogoOrTheOptionsFrameMovesTheWindow) {
  Tfrm_MainForm& w = MakeShown();
  w.AddDialogFiles(Files({"a/1.png"}));
  struct Case {
    const char* name;
    QWidget* target;
    bool moves;
  };
  const Case cases[] = {
      {"logo", w.Image1, true},
      {"options frame", w.Bevel3, true},
      {"empty part of the list", w.Panel1, true},
      {"edit", w.ed_Prefix, false},
      {"button", w.toolbtn_delete, false},  // nothing is selected: its click changes nothing
      {"queue row", Row(1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QPoint before = w.pos();
    // Press low in the list panel, below its rows.
    if (c.target == w.Panel1) {
      SendMouse(c.target, QEvent::MouseButtonPress, {100, 150});
      SendMouse(c.target, QEvent::MouseMove, {105, 152});
      SendMouse(c.target, QEvent::MouseButtonRelease, {105, 152});
    } else {
      DragBy5x2(c.target);
    }
    EXPECT_EQ(w.pos() - before, c.moves ? QPoint(5, 2) : QPoint(0, 0));
  }
  EXPECT_TRUE(w.isVisible());
}

TEST_F(MainFormFixture, ClickOrDragOnTheSurfaceLeavesTheFocusInItsEdit) {
  Tfrm_MainForm& w = MakeShown();
  w.lbl_rb_SpecificOutputDirClick();  // enables the output folder field
  w.activateWindow();
  QCoreApplication::processEvents();
  ASSERT_EQ(QApplication::activeWindow(), &w);
  struct Case {
    const char* name;
    QLineEdit* edit;
    QWidget* surface;
    bool drag;
  };
  const Case cases[] = {
      {"prefix, click on the bare window", w.ed_Prefix, &w, false},
      {"suffix, drag on the logo", w.ed_Sufix, w.Image1, true},
      {"output folder, click on the options frame", w.ed_OutputDir, w.Bevel3, false},
      {"prefix, drag on the empty part of the list", w.ed_Prefix, w.Panel1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (QLineEdit* edit : {w.ed_Prefix, w.ed_Sufix, w.ed_OutputDir}) edit->clear();
    c.edit->setFocus(Qt::MouseFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), c.edit);
    const QPoint at(4, 100);  // low in the list panel, below its rows; bare elsewhere
    SendMouse(c.surface, QEvent::MouseButtonPress, at);
    if (c.drag) SendMouse(c.surface, QEvent::MouseMove, at + QPoint(5, 2));
    SendMouse(c.surface, QEvent::MouseButtonRelease, at + (c.drag ? QPoint(5, 2) : QPoint()));
    EXPECT_EQ(QApplication::focusWidget(), c.edit);
    QTest::keyClicks(nullptr, QStringLiteral("typed"));  // to whatever holds the focus
    for (QLineEdit* edit : {w.ed_Prefix, w.ed_Sufix, w.ed_OutputDir}) {
      EXPECT_EQ(edit->text(), edit == c.edit ? QStringLiteral("typed") : QString())
          << edit->objectName().toStdString();
    }
  }
}

TEST_F(MainFormFixture, ApplicationIconHoldsSeveralSizes) {
  RegisterMainIcon();
  const QIcon icon = MainIcon();
  ASSERT_FALSE(icon.isNull());
  const QList<QSize> sizes = icon.availableSizes();
  for (const QSize size : {QSize(16, 16), QSize(32, 32), QSize(48, 48), QSize(256, 256)}) {
    EXPECT_TRUE(sizes.contains(size)) << size.width();
  }
  EXPECT_FALSE(Make().windowIcon().isNull());
}

}  // namespace
}  // namespace fexo::test
