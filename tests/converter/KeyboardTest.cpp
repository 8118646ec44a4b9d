// The main window from the keyboard alone: Tab through every control in layout order, a visible
// mark wherever the focus is, and the keys that add, move, delete, choose, convert and close.
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "MainFormTestSupport.h"
#include "skin/FaceButton.h"
#include "skin/Look.h"

namespace fexo::test {
namespace {

class KeyboardTest : public MainFormFixture {
 protected:
  // A shown, active window with a file queued (so Convert! takes the focus too).
  Tfrm_MainForm& Ready() {
    Tfrm_MainForm& w = MakeShown();
    w.AddDialogFiles(Files({"k/a.png"}));
    // The window is made active and pending events are run, so that the first focus is in place
    // before a test reads focusWidget.
    QApplication::setActiveWindow(&w);
    QCoreApplication::processEvents();
    return w;
  }

  static QString Focused() {
    const QWidget* focus = QApplication::focusWidget();
    return focus ? focus->objectName() : QStringLiteral("<none>");
  }
};

// Tab is checked twice over the same window: first with output beside the sources, then after the
// Yes choice for a specific folder, which is left on once chosen.
TEST_F(KeyboardTest, TabReachesEveryControlInLayoutOrder) {
  Tfrm_MainForm& w = Ready();
  ASSERT_EQ(Focused(), "toolbtn_open") << "the keyboard starts at adding files";
  const QStringList withFolder = {"toolbtn_delete",
                                  "toolbtn_clear",
                                  "Panel1",
                                  "cb_Format",
                                  "ed_Prefix",
                                  "ed_Sufix",
                                  "lbl_rb_DoOverwrite",
                                  "lbl_rb_DoIndex",
                                  "lbl_rb_SameDirectory",
                                  "lbl_rb_SpecificOutputDir",
                                  "btn_Options",
                                  "ed_OutputDir",
                                  "lbl_BrowseOutputDir",
                                  "btn_Do",
                                  "btn_Close",
                                  "toolbtn_open"};
  for (const bool specificFolder : {false, true}) {
    SCOPED_TRACE(specificFolder ? "Yes: a folder" : "No: beside the sources");
    if (specificFolder) w.lbl_rb_SpecificOutputDirClick();
    QStringList expected = withFolder;
    // With sources-beside-output, the folder edit and its browse label are disabled, so Tab must
    // skip both: 14 stops instead of 16.
    if (!specificFolder) {
      expected.removeAll("ed_OutputDir");
      expected.removeAll("lbl_BrowseOutputDir");
    }
    QStringList forward;
    // One press per expected entry from toolbtn_open ends back on toolbtn_open, the list's last
    // entry, so the loop also proves that the cycle closes.
    for (qsizetype i = 0; i < expected.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      forward << Focused();
    }
    EXPECT_EQ(forward, expected);
    QStringList backward;
    for (qsizetype i = 0; i < expected.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
      backward.prepend(Focused());
    }
    EXPECT_EQ(backward.mid(1) + backward.mid(0, 1), expected) << "Shift+Tab goes back the same way";
  }
}

// Each control shows that it has the focus: the tools and the list inside the orange frame, the
// choices white instead of orange, the buttons with their orange edge, the edits silver.
TEST_F(KeyboardTest, TheFocusedControlIsMarked) {
  Tfrm_MainForm& w = Ready();
  w.lbl_rb_SpecificOutputDirClick();
  const QWidget* frame = Control<QWidget>(w, "focus_frame");
  // The expected frame is the union of the named controls' rectangles in window coordinates, grown
  // by one pixel on every side; for Panel1 it also spans the scroll bar.
  const auto around = [&w](std::initializer_list<const char*> names) {
    QRect area;
    for (const char* name : names) {
      const QWidget* part = Control<QWidget>(w, name);
      area |= QRect(part->mapTo(&w, QPoint()), part->size());
    }
    return area.adjusted(-1, -1, 1, 1);
  };
  const struct {
    const char* name;
    QRect frame;  // empty: no frame, the control marks itself
  } cases[] = {
      {"toolbtn_open", around({"toolbtn_open"})},
      {"toolbtn_delete", around({"toolbtn_delete"})},
      {"toolbtn_clear", around({"toolbtn_clear"})},
      {"Panel1", around({"Panel1", "scroll"})},
      {"lbl_rb_DoOverwrite", {}},
      {"lbl_rb_SpecificOutputDir", {}},
      {"lbl_BrowseOutputDir", {}},
      {"btn_Options", {}},
      {"btn_Do", {}},
      {"btn_Close", {}},
      {"ed_Prefix", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget* control = Control<QWidget>(w, c.name);
    control->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), control);
    const QImage shot = w.grab().toImage();
    EXPECT_EQ(frame->isVisible(), !c.frame.isEmpty());
    if (!c.frame.isEmpty()) {
      EXPECT_EQ(frame->geometry(), c.frame);
      // Pixels three in from the top-left corner and three up from the bottom-right corner lie on
      // the frame's top and right edges, away from any rounding at the corners.
      EXPECT_EQ(shot.pixelColor(c.frame.topLeft() + QPoint(3, 0)), AccentColour());
      EXPECT_EQ(shot.pixelColor(c.frame.bottomRight() - QPoint(0, 3)), AccentColour());
    } else if (auto* label = qobject_cast<QLabel*>(control)) {
      EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::white));
    } else if (qobject_cast<TFaceButton*>(control)) {
      EXPECT_EQ(shot.pixelColor(control->pos() + QPoint(0, 13)), AccentColour());
    } else {
      EXPECT_EQ(control->palette().color(QPalette::Base), QColor(192, 192, 192));
    }
  }
  // Without the focus the choices are orange again and the buttons lose their edge.
  Control<QWidget>(w, "toolbtn_open")->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(Control<QLabel>(w, "lbl_BrowseOutputDir")->palette().color(QPalette::WindowText),
            AccentColour());
  const QWidget* convert = Control<QWidget>(w, "btn_Do");
  EXPECT_NE(w.grab().toImage().pixelColor(convert->pos() + QPoint(0, 13)), AccentColour());
}

TEST_F(KeyboardTest, ArrowsMoveTheSelectionThroughTheListAndScrollIt) {
  Tfrm_MainForm& w = Ready();
  QStringList paths;
  // The names are zero-padded to two digits (00 to 38), so they sort in numeric order.
  for (int i = 0; i < 39; ++i) paths << QString("/pics/%1.png").arg(i, 2, 10, QChar('0'));
  w.AddDialogFiles(paths);  // with k/a.png: 42 entries, 13 whole rows in view
  auto* list = Control<QWidget>(w, "Panel1");
  auto* scroll = Control<QScrollBar>(w, "scroll");
  list->setFocus(Qt::TabFocusReason);
  // Traced: the first Down selects row 0, and Up at row 0 stays there. End goes to 41, the last of
  // 42. PageUp goes back 12 rows to 29. PageDown from 0 goes forward 12 rows to 12, then 24.
  const struct {
    Qt::Key key;
    int selected;
  } steps[] = {{Qt::Key_Down, 0}, {Qt::Key_Down, 1},      {Qt::Key_Up, 0},
               {Qt::Key_Up, 0},   {Qt::Key_End, 41},      {Qt::Key_PageUp, 29},
               {Qt::Key_Home, 0}, {Qt::Key_PageDown, 12}, {Qt::Key_PageDown, 24}};
  for (const auto& step : steps) {
    SCOPED_TRACE(QKeySequence(step.key).toString().toStdString());
    QTest::keyClick(list, step.key);
    ASSERT_EQ(Access::SelectedIndex(w), step.selected);
    const QLabel* row = Row(step.selected);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->isVisible());
    // The selected row must lie fully inside the list's rectangle, so a scroll that leaves it half
    // shown fails.
    EXPECT_TRUE(list->rect().contains(row->geometry())) << "scrolled into view, whole";
    EXPECT_TRUE(row->autoFillBackground()) << "shown selected";
  }
  // Row 24 is beyond the 13 rows first in view, so the list must have scrolled.
  EXPECT_GT(scroll->value(), 0);
  // Delete on the list removes the selected entry: 42 entries become 41.
  QTest::keyClick(list, Qt::Key_Delete);
  EXPECT_EQ(Access::Queue(w).size(), 41u);
}

TEST_F(KeyboardTest, KeysAddChooseConvertAndClose) {
  Tfrm_MainForm& w = Ready();
  MessageRecorder recorder;
  // Ctrl+O opens the open dialog.
  bool opened = false;
  // The zero-delay timer fires inside the modal dialog's own event loop, while keyClick is still
  // blocked; rejecting the dialog there lets the key press return and the test go on.
  QTimer::singleShot(0, [&opened] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    opened = dialog != nullptr;
    if (dialog) dialog->reject();
  });
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_O, Qt::ControlModifier);
  EXPECT_TRUE(opened);

  // Space chooses the focused choice.
  auto* overwrite = Control<QWidget>(w, "lbl_rb_DoOverwrite");
  overwrite->setFocus(Qt::TabFocusReason);
  QTest::keyClick(overwrite, Qt::Key_Space);
  EXPECT_TRUE(Control<QRadioButton>(w, "rb_DoOverwrite")->isChecked());
  auto* yes = Control<QWidget>(w, "lbl_rb_SpecificOutputDir");
  yes->setFocus(Qt::TabFocusReason);
  // Choosing Yes enables the output folder edit; choosing the same folder afterwards disables it
  // again.
  QTest::keyClick(yes, Qt::Key_Space);
  EXPECT_TRUE(Control<QLineEdit>(w, "ed_OutputDir")->isEnabled());
  auto* same = Control<QWidget>(w, "lbl_rb_SameDirectory");
  same->setFocus(Qt::TabFocusReason);
  QTest::keyClick(same, Qt::Key_Space);
  EXPECT_FALSE(Control<QLineEdit>(w, "ed_OutputDir")->isEnabled());

  // Return in an edit converts the queue; a picture that cannot be read is told at the end.
  auto* prefix = Control<QLineEdit>(w, "ed_Prefix");
  prefix->setFocus(Qt::TabFocusReason);
  QTest::keyClicks(prefix, "k_");
  // Return in an edit starts the run at once, so Running is true right after the key; the wait
  // then lets the run finish before the single end message is read.
  QTest::keyClick(prefix, Qt::Key_Return);
  EXPECT_TRUE(w.Running());
  ASSERT_TRUE(WaitFor([&w] { return !w.Running(); }));
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_TRUE(recorder.messages[0].Text.contains(folder.filePath("k/a.png")));

  // Escape closes the window once no run goes.
  QTest::keyClick(prefix, Qt::Key_Escape);
  EXPECT_FALSE(w.isVisible());
}

}  // namespace
}  // namespace fexo::test
