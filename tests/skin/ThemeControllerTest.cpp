// The theme controller: look-ups, styles, skinned windows, dragging, the close button, controls.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <string>

#include "skin/SpeedButton.h"
#include "tests/skin/SkinFixture.h"

namespace fexo::test {
namespace {

// A window that counts how often its own close handling ran.
class CountingWindow : public QWidget {
 public:
  // Read by the close-button test to check that one click runs the close handling exactly once.
  int closeEvents = 0;

 protected:
  void closeEvent(QCloseEvent* event) override {
    ++closeEvents;
    // Passing the event on keeps Qt's default handling, which accepts the close so the window
    // hides; the close-button test checks both the count and the hidden window.
    QWidget::closeEvent(event);
  }
};

// Builds a mouse event at a point local to the target, with its screen position taken from where
// the target is now, and delivers it synchronously. The button argument only matters for a press
// or a release; a move always reports the left button as held.
void SendMouse(QWidget* target, QEvent::Type type, QPoint local,
               Qt::MouseButton button = Qt::LeftButton) {
  // A release reports no held buttons. A press or a move reports the left button as held, so a
  // move sent after a press reads as a drag.
  const Qt::MouseButtons buttons =
      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
  QMouseEvent event(type, QPointF(local), target->mapToGlobal(QPointF(local)),
                    type == QEvent::MouseMove ? Qt::NoButton : button, buttons, Qt::NoModifier);
  // sendEvent returns only after the target has handled the event, so a check right after a call
  // already sees its effect.
  QApplication::sendEvent(target, &event);
}

class ThemeController : public SkinFixture {
 protected:
  void SetUp() override {
    SkinFixture::SetUp();
    window = std::make_unique<CountingWindow>();
    // Other tests depend on this size: the frame and buffer are expected at 650x327, and the close
    // button at x = 650 - 23.
    window->resize(650, 327);
    window->move(100, 80);
    panel = new QFrame(window.get());
    panel->setObjectName("pnl_parent1");
    panel->setGeometry(24, 96, 300, 200);
    edit = new QLineEdit(window.get());
    edit->setObjectName("ed_Prefix");
    edit->setGeometry(340, 100, 200, 24);
    // One test hides this edit before skinning and expects it to stay hidden after a drag ends.
    hiddenEdit = new QLineEdit(window.get());
    hiddenEdit->setObjectName("ed_Sufix");
    hiddenEdit->setGeometry(340, 140, 200, 24);
    combo = new QComboBox(window.get());
    combo->setObjectName("cb_Format");
    combo->setGeometry(340, 180, 200, 24);
    toolbar = new QToolBar(window.get());
    toolbar->setObjectName("toolbar_open");
    toolbar->setGeometry(24, 44, 120, 36);
    toolbar->addAction("Open");
    label = new QLabel("label", window.get());
    label->setObjectName("lbl_Info");
    label->setGeometry(340, 220, 100, 20);
    // The window is shown before any test skins it, so mapToGlobal gives real screen positions and
    // grab paints the current look.
    window->show();
  }
  void TearDown() override {
    // The window and its child controls are destroyed while the controller still exists; the
    // fixture then releases the singletons.
    window.reset();
    SkinFixture::TearDown();
  }

  // Skins the window and registers its controls, in the order a window does it at first show.
  void SkinAll() {
    // The form is registered first, so each control gets the form's index in ControlForms. The
    // order of the calls below gives the panel control index 0 and the edit index 3, which the
    // look-up test expects.
    controller->AddForm(window.get(), "AshTheme");
    controller->AddControl(panel, "AshEdit_Transparent");
    controller->AddControl(toolbar, "AshEdit");
    controller->AddControl(combo, "AshEdit");
    controller->AddControl(edit, "AshEdit");
    controller->AddControl(hiddenEdit, "AshEdit");
    controller->AddControl(label, "AshEdit");
  }

  // The window owns its child widgets through Qt parenting, so the raw pointers below dangle once
  // the window is reset.
  std::unique_ptr<CountingWindow> window;
  QFrame* panel;
  QLineEdit* edit;
  QLineEdit* hiddenEdit;
  QComboBox* combo;
  QToolBar* toolbar;
  QLabel* label;
};

TEST_F(ThemeController, LooksUpSkinsStylesAndControls) {
  SkinAll();
  struct Case {
    const char* key;
    int style;
    int mask;
  };
  // Style look-ups ignore case and surrounding blanks: "  AshEdit \t" gives 0. Mask look-ups
  // ignore case but not blanks: " AshTheme" gives -1. An empty key and the prefix "Ash" match
  // nothing, and -1 means not found.
  const Case cases[] = {
      {"AshEdit", 0, -1},      {"ashedit", 0, -1},
      {"  AshEdit \t", 0, -1}, {"ASHEDIT_TRANSPARENT", 1, -1},
      {"AshTheme", -1, 0},     {"ashtheme", -1, 0},
      {" AshTheme", -1, -1},   {"", -1, -1},
      {"Ash", -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.key + "\"");
    EXPECT_EQ(controller->FindStyle(c.key), c.style);
    EXPECT_EQ(controller->FindMask(c.key), c.mask);
  }
  EXPECT_EQ(controller->FindForm(window.get()), 0);
  EXPECT_EQ(controller->FindForm(panel), -1);
  // The edit was the fourth control registered, so its index is 3. The name look-up ignores case.
  EXPECT_EQ(controller->FindControl(edit), 3);
  EXPECT_EQ(controller->FindControlByName("ED_PREFIX"), 3);
  EXPECT_EQ(controller->GetControlStyleName("ED_PREFIX"), "AshEdit");
  // An index is accepted as well as a name. Index 99 is out of range and "nothing" names no
  // control; both give an empty string.
  EXPECT_EQ(controller->GetControlStyleName(0), "AshEdit_Transparent");
  EXPECT_EQ(controller->GetControlStyleName(99), "");
  EXPECT_EQ(controller->GetControlStyleName("nothing"), "");
  // One entry per registered control: each is 0 because all six were added after the window became
  // form 0.
  EXPECT_EQ(controller->ControlForms, (std::vector<std::int32_t>(6, 0)));

  EXPECT_EQ(controller->GetStyle(1).Name, "AshEdit_Transparent");
  EXPECT_TRUE(controller->GetStyle(" ashedit_transparent").Transparent);
  // An unknown name, like index -1 below, gives an all-default style: empty name, colour 0, kind 0
  // and a null background.
  const TtovThemeStyle none = controller->GetStyle("Unknown");
  EXPECT_EQ(none.Name, "");
  EXPECT_EQ(none.Color, 0u);
  EXPECT_EQ(none.BackgroundKind, 0);
  EXPECT_TRUE(none.Background.isNull());
  EXPECT_TRUE(controller->GetStyle(-1).Name.empty());
}

TEST_F(ThemeController, BuildsTheVerticalGradientBackground) {
  // No SkinAll here, because the fixture's AddStyle calls already build the backgrounds. The
  // checks show a 256x256 vertical gradient. Row 0 is the start colour 128,128,128 at both x=0 and
  // x=200. The last row is 96,96,80. Blue in the middle row lies strictly between 80 and 128.
  const QImage background = controller->GetStyle("AshEdit").Background;
  ASSERT_EQ(background.size(), QSize(256, 256));
  EXPECT_EQ(background.pixelColor(0, 0), QColor(128, 128, 128));
  EXPECT_EQ(background.pixelColor(200, 0), QColor(128, 128, 128));
  EXPECT_EQ(background.pixelColor(0, 255), QColor(96, 96, 80));
  const QColor middle = background.pixelColor(10, 128);
  EXPECT_LT(middle.blue(), 128);
  EXPECT_GT(middle.blue(), 80);
  EXPECT_FALSE(controller->GetStyle("AshEdit_Transparent").Background.isNull());
}

TEST_F(ThemeController, KeepsTheFirstOfTwoStylesWithOneName) {
  TtovThemeStyle again = AshEditStyle();
  // After trimming and ignoring case this matches "AshEdit". It is still appended as a third
  // style, but it gets no background, and look-ups keep returning the first style with its
  // 128,128,128 colour.
  again.Name = " ASHEDIT";
  again.Color = RGBToColor(1, 2, 3);
  controller->AddStyle(again);
  ASSERT_EQ(controller->Styles.size(), 3u);
  EXPECT_TRUE(controller->Styles[2].Background.isNull());
  EXPECT_EQ(controller->FindStyle("AshEdit"), 0);
  EXPECT_EQ(controller->GetStyle("AshEdit").Color, RGBToColor(128, 128, 128));
}

TEST_F(ThemeController, SkinsTheWindowWithFrameShapeAndCloseButton) {
  SkinAll();
  EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
  const TtovThFormData& record = controller->FormData[0];
  // The frame and buffer match the window size. The mask leaves out the corner pixel (0,0), so the
  // window is not a plain rectangle.
  EXPECT_EQ(record.Frame.size(), QSize(650, 327));
  EXPECT_EQ(record.Buffer.size(), QSize(650, 327));
  EXPECT_FALSE(record.Reflection.isNull());
  EXPECT_FALSE(window->mask().isEmpty());
  EXPECT_FALSE(window->mask().contains(QPoint(0, 0)));

  // The window's picture is the buffer: frame and reflection together.
  const QImage shown = window->grab().toImage();
  EXPECT_EQ(shown.pixelColor(325, 160), record.Buffer.pixelColor(325, 160));

  // This point is 8 pixels into the 16x16 button. The button's top is the mask's CloseButtonTop of
  // 16, and its left edge is 23 pixels in from the window's right edge.
  auto* button = qobject_cast<TtovSpeedButton*>(window->childAt(650 - 23 + 8, 16 + 8));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->geometry(), QRect(650 - 23, 16, 16, 16));
  // A click on the button has to run the window's own close handling once and hide it.
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(window->closeEvents, 1);
  EXPECT_FALSE(window->isVisible());
}

// The reflection is fixed to the screen: each paint blends into the buffer the part of the layer
// that lies under the window where it is now.
TEST_F(ThemeController, SlidesTheReflectionWithTheWindow) {
  SkinAll();
  const TtovThFormData& record = controller->FormData[0];
  const QPoint p(300, 150);
  // The two positions differ by (160, 110). If the reflection moved with the window, both checks
  // would read the same reflection pixel and one of them would fail.
  for (const QPoint at : {QPoint(100, 80), QPoint(260, 190)}) {
    SCOPED_TRACE(std::to_string(at.x()) + ", " + std::to_string(at.y()));
    window->move(at);
    // grab forces a paint, which refreshes the buffer for the new position.
    window->grab();
    // The expected pixel is the frame pixel at p, with the reflection pixel at p's screen position
    // drawn over it by QPainter's default source-over blend. A premultiplied image is used so the
    // blend is stored as painted.
    QImage expected(1, 1, QImage::Format_ARGB32_Premultiplied);
    expected.setPixel(0, 0, record.Frame.pixel(p));
    {
      QPainter painter(&expected);
      painter.drawImage(QPoint(0, 0), record.Reflection,
                        QRect(window->mapToGlobal(p), QSize(1, 1)));
    }
    EXPECT_EQ(record.Buffer.pixel(p), expected.pixel(0, 0));
  }
}

TEST_F(ThemeController, KeepsTheCloseButtonAtTheRightEdge) {
  SkinAll();
  // Widening the window by 50 moves the button to 677: it stays 23 pixels from the right edge.
  window->resize(700, 327);
  auto* button = window->findChild<TtovSpeedButton*>();
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->pos(), QPoint(700 - 23, 16));
  // A second skinning keeps one close button.
  controller->SkinForm(window.get());
  EXPECT_EQ(window->findChildren<TtovSpeedButton*>().size(), 1);
}

TEST_F(ThemeController, LeavesTheWindowAloneForAnUnknownSkin) {
  // The window is still recorded, so FormData has one entry, but it gets no frame, no frameless
  // flag, no mask and no close button.
  controller->AddForm(window.get(), "NoSuchSkin");
  ASSERT_EQ(controller->FormData.size(), 1u);
  EXPECT_TRUE(controller->FormData[0].Frame.isNull());
  EXPECT_FALSE(window->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(window->mask().isEmpty());
  EXPECT_EQ(window->findChild<TtovSpeedButton*>(), nullptr);
  // Nor is it dragged.
  const QPoint before = window->pos();
  // A press and a move on an unskinned window must leave its position alone.
  SendMouse(window.get(), QEvent::MouseButtonPress, {10, 10});
  SendMouse(window.get(), QEvent::MouseMove, {30, 30});
  EXPECT_EQ(window->pos(), before);
}

TEST_F(ThemeController, ColoursEditsByFocus) {
  SkinAll();
  const auto expectLook = [](QWidget* w, QColor background, QColor text) {
    EXPECT_EQ(w->palette().color(QPalette::Base), background);
    EXPECT_EQ(w->palette().color(QPalette::Text), text);
    EXPECT_TRUE(w->font().bold());
  };
  {
    SCOPED_TRACE("without focus");
    expectLook(edit, QColor(128, 128, 128), Qt::white);
    expectLook(combo, QColor(128, 128, 128), Qt::white);
  }
  // Focus only sticks in an active window, so the window is activated both ways before setFocus.
  // The ASSERT stops the test if the platform refuses focus.
  window->activateWindow();
  QApplication::setActiveWindow(window.get());
  edit->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(edit->hasFocus());
  {
    SCOPED_TRACE("with focus");
    // The focused edit turns light with black text. The other controls keep the grey and white
    // unfocused look, and every control stays bold.
    expectLook(edit, QColor(192, 192, 192), Qt::black);
  }
  combo->setFocus(Qt::TabFocusReason);
  {
    SCOPED_TRACE("focus moved on");
    expectLook(edit, QColor(128, 128, 128), Qt::white);
    expectLook(combo, QColor(192, 192, 192), Qt::black);
  }
}

TEST_F(ThemeController, GivesAnUnknownStyleTheZeroLook) {
  // The form is skinned but the style name is unknown, so the edit gets the zero style: colour 0
  // shows as black background and black text, not bold.
  controller->AddForm(window.get(), "AshTheme");
  controller->AddControl(edit, "NoSuchStyle");
  EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(Qt::black));
  EXPECT_EQ(edit->palette().color(QPalette::Text), QColor(Qt::black));
  EXPECT_FALSE(edit->font().bold());
}

TEST_F(ThemeController, DragsTheWindowByATransparentPanel) {
  SkinAll();
  const QPoint start = window->pos();
  SendMouse(panel, QEvent::MouseMove, {40, 40});  // not dragging yet: nothing moves
  EXPECT_EQ(window->pos(), start);

  // Pressing at (10,10) and moving to (15,12) moves the window by the same (5,2). Moves before the
  // press and after the release do nothing.
  SendMouse(panel, QEvent::MouseButtonPress, {10, 10});
  EXPECT_TRUE(controller->FormData[0].Dragging);
  SendMouse(panel, QEvent::MouseMove, {15, 12});
  EXPECT_EQ(window->pos(), start + QPoint(5, 2));
  SendMouse(panel, QEvent::MouseButtonRelease, {15, 12});
  EXPECT_FALSE(controller->FormData[0].Dragging);
  SendMouse(panel, QEvent::MouseMove, {40, 40});
  EXPECT_EQ(window->pos(), start + QPoint(5, 2));
}

TEST_F(ThemeController, HidesEditsComboBoxesAndToolBarsDuringADrag) {
  // Hidden before skinning, so the drag must not show it again when it restores the controls.
  hiddenEdit->hide();
  SkinAll();
  // A press on the window hides edits, combo boxes and tool bars for the drag. Panels and labels
  // stay visible.
  SendMouse(window.get(), QEvent::MouseButtonPress, {200, 20});
  EXPECT_FALSE(edit->isVisible());
  EXPECT_FALSE(combo->isVisible());
  EXPECT_FALSE(toolbar->isVisible());
  EXPECT_TRUE(panel->isVisible());
  EXPECT_TRUE(label->isVisible());
  SendMouse(window.get(), QEvent::MouseMove, {210, 25});
  EXPECT_FALSE(edit->isVisible());

  // The release shows again only the controls the press hid, and empties the list of hidden
  // controls.
  SendMouse(window.get(), QEvent::MouseButtonRelease, {210, 25});
  EXPECT_TRUE(edit->isVisible());
  EXPECT_TRUE(combo->isVisible());
  EXPECT_TRUE(toolbar->isVisible());
  EXPECT_FALSE(hiddenEdit->isVisible());
  EXPECT_TRUE(controller->FormData[0].HiddenControls.empty());
}

TEST_F(ThemeController, LeavesALabelAndControlsOfOtherWindowsAlone) {
  const QPalette palette = label->palette();
  const QFont font = label->font();
  auto* image = new TtovImage(window.get());
  image->setGeometry(500, 250, 16, 16);
  // The image shows the store's checked radio-button picture. Registering it with a style must not
  // replace what it paints.
  store->SetRadioButtonImage(image, 1);
  SkinAll();
  controller->AddControl(image, "AshEdit_Transparent");
  EXPECT_EQ(label->palette(), palette);
  EXPECT_EQ(label->font(), font);
  // The image still paints its own picture.
  EXPECT_EQ(image->grab().toImage().convertToFormat(QImage::Format_ARGB32).pixelColor(8, 8),
            store->img_rb_checked->Picture().pixelColor(8, 8));

  // A control registered before its window was skinned never hides for a drag.
  QWidget other;
  auto* early = new QLineEdit(&other);
  other.show();
  // Registered before its window is a form, so its ControlForms entry is -1 and a drag on that
  // window does not hide it.
  controller->AddControl(early, "AshEdit");
  controller->AddForm(&other, "AshTheme");
  EXPECT_EQ(controller->ControlForms.back(), -1);
  SendMouse(&other, QEvent::MouseButtonPress, {100, 20});
  EXPECT_TRUE(early->isVisible());
  // The release ends the drag started above.
  SendMouse(&other, QEvent::MouseButtonRelease, {100, 20});
}

TEST_F(ThemeController, ForgetsDestroyedWindowsAndControls) {
  SkinAll();
  // Both the edit and the window are destroyed. Look-ups by a null window or by the edit's name
  // must then find nothing.
  delete edit;
  window.reset();
  EXPECT_EQ(controller->FindForm(nullptr), -1);
  EXPECT_EQ(controller->FindControlByName("ed_Prefix"), -1);
  // A new window in the old one's place is not taken for it.
  CountingWindow next;
  // The new window may get the destroyed window's address. It must not match the old record, and
  // mouse events on it must not reach the stale entry.
  next.show();
  EXPECT_EQ(controller->FindForm(&next), -1);
  SendMouse(&next, QEvent::MouseButtonPress, {10, 10});
  SendMouse(&next, QEvent::MouseButtonRelease, {10, 10});
}

TEST_F(ThemeController, PaintsPanelsAndToolBarsWithTheirStyle) {
  SkinAll();
  window->grab();  // paints the window's buffer
  const QImage& buffer = controller->FormData[0].Buffer;
  // The transparent panel shows the window's picture under it.
  const QImage shownPanel = panel->grab().toImage();
  // The transparent panel copies the buffer, offset by the panel's position in the window.
  EXPECT_EQ(shownPanel.pixelColor(50, 50), buffer.pixelColor(panel->x() + 50, panel->y() + 50));
  // The tool bar shows the gradient: its top row in the start colour.
  const QImage bar = toolbar->grab().toImage();
  // The tool bar's top row shows the gradient's start colour.
  EXPECT_EQ(bar.pixelColor(bar.width() - 2, 0), QColor(128, 128, 128));
  // So does each tool button, over its own rectangle.
  auto* button = toolbar->findChild<QToolButton*>();
  ASSERT_NE(button, nullptr);
  // The tool button's top-left pixel is also the start colour, so the gradient starts again at
  // each button's own top.
  EXPECT_EQ(button->grab().toImage().pixelColor(0, 0), QColor(128, 128, 128));
}

}  // namespace
}  // namespace fexo::test
