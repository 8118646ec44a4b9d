// The message box drawn in the skin: its keys, its look with and without the skin, its details,
// and line breaking that keeps quoted paths whole.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <cstdlib>

#include "SkinFixture.h"
#include "skin/FaceButton.h"
#include "skin/Look.h"
#include "skin/MessageDialog.h"

// Texts show as text in failures.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace fexo::test {
namespace {

using B = QMessageBox;

TMessage Question() {
  return {TMessageKind::Warning, "Output folder", "Create it?", B::Yes | B::No, B::Yes};
}

template <class T = QWidget>
T* Part(const QWidget& box, const char* name) {
  return box.findChild<T*>(QString::fromLatin1(name));
}

// Opaque pixels of the picture that are brighter than the skin's greys: text and orange marks.
int BrightPixels(const QImage& picture, const QRect& area) {
  int bright = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor c = picture.pixelColor(x, y);
      bright += c.alpha() == 255 && std::max({c.red(), c.green(), c.blue()}) > 200;
    }
  }
  return bright;
}

class MessageDialogTest : public SkinFixture {};

TEST_F(MessageDialogTest, KeysAnswerAsTheButtonsDo) {
  const struct {
    const char* label;
    std::vector<Qt::Key> keys;
    B::StandardButton expected;
  } cases[] = {
      {"Return: the default", {Qt::Key_Return}, B::Yes},
      {"Enter: the default", {Qt::Key_Enter}, B::Yes},
      {"Escape: the cautious one", {Qt::Key_Escape}, B::No},
      {"Tab, then Return: the focused one", {Qt::Key_Tab, Qt::Key_Return}, B::No},
      {"Tab, then Space", {Qt::Key_Tab, Qt::Key_Space}, B::No},
      {"Tab round to the first, then Space", {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Space}, B::Yes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TMessageDialog box(Question());
    box.show();
    QApplication::setActiveWindow(&box);
    ASSERT_EQ(QApplication::focusWidget(), Part(box, "btn_Yes")) << "the default has the focus";
    for (const Qt::Key key : c.keys) QTest::keyClick(QApplication::focusWidget(), key);
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.Answer(), c.expected);
  }
  // A box with OK alone is answered OK by Escape and by its close box.
  TMessageDialog done({TMessageKind::Information, "Done", "All converted."});
  done.show();
  QTest::keyClick(&done, Qt::Key_Escape);
  EXPECT_EQ(done.Answer(), B::Ok);
  TMessageDialog closed(Question());
  closed.show();
  auto* closeBox = closed.findChild<QAbstractButton*>(QStringLiteral("btn_skin_close"));
  ASSERT_NE(closeBox, nullptr) << "the skin's close box";
  closeBox->click();
  EXPECT_FALSE(closed.isVisible());
  EXPECT_EQ(closed.Answer(), B::No);
}

// The box wears the skin's frame: cut to its shape, dark inside, white text, orange sign, flat
// face buttons; nothing sticks out of it and no text is cut off.
TEST_F(MessageDialogTest, IsDrawnInTheSkinWithEverythingInside) {
  TMessageDialog box({TMessageKind::Error, "Error",
                      "3 files could not be written and stay in the queue:\n"
                      "3 files: Permission denied (in \"/pictures/holiday 2024/converted\")",
                      B::Ok, B::Ok});
  box.show();
  EXPECT_TRUE(box.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_FALSE(box.mask().isEmpty()) << "cut to the frame's shape";
  EXPECT_GE(controller->FindForm(&box), 0);
  const QImage shot = box.grab().toImage();
  const auto* text = Part<QLabel>(box, "lbl_Text");
  const auto* area = box.findChild<QScrollArea*>();
  const QRect textRect(text->mapTo(&box, QPoint()), text->size());
  EXPECT_TRUE(box.rect().contains(textRect));
  EXPECT_GE(area->viewport()->width(), text->width()) << "no text cut off at the right";
  EXPECT_EQ(text->palette().color(QPalette::WindowText), QColor(Qt::white));
  EXPECT_GT(BrightPixels(shot, textRect), 100) << "white text on the dark frame";
  const QColor inside = shot.pixelColor(textRect.right() - 2, textRect.bottom() + 4);
  EXPECT_LT(std::max({inside.red(), inside.green(), inside.blue()}), 110) << "dark ash-grey";
  const QRect sign = QRect(24, 44, 32, 32);
  int orange = 0;
  for (int y = sign.top(); y <= sign.bottom(); ++y) {
    for (int x = sign.left(); x <= sign.right(); ++x)
      orange += shot.pixelColor(x, y) == AccentColour();
  }
  EXPECT_GT(orange, 50) << "the kind's sign in orange";
  const auto* ok = Part<TFaceButton>(box, "btn_OK");
  ASSERT_NE(ok, nullptr);
  EXPECT_TRUE(box.rect().contains(ok->geometry()));
  EXPECT_EQ(ok->focusPolicy(), Qt::StrongFocus);
  EXPECT_EQ(box.focusWidget(), ok);
}

TEST(MessageDialogWithoutSkin, DrawsItsOwnDarkFrameEdgedInOrange) {
  TtovSingleton::ReleaseAll();
  TMessageDialog box({TMessageKind::Information, "tovFeXo", "Cannot read the settings."});
  box.show();
  const QImage shot = box.grab().toImage();
  EXPECT_EQ(shot.pixelColor(0, shot.height() / 2), AccentColour());
  EXPECT_EQ(shot.pixelColor(shot.width() / 2, shot.height() - 1), AccentColour());
  const QColor inside = shot.pixelColor(shot.width() - 10, 40);
  EXPECT_EQ(inside, QColor(50, 50, 48));
  EXPECT_TRUE(box.windowFlags() & Qt::FramelessWindowHint);
}

// Long lists go behind "Details...": Tab reaches it, Space shows them with the focus in them, the
// box grows and gets a frame of its new size; the whole list can be selected and copied.
TEST_F(MessageDialogTest, DetailsAreReachableByKeyboard) {
  QString details;
  for (int i = 0; i < 40; ++i) details += QStringLiteral("/pictures/%1.png: damaged\n").arg(i);
  TMessageDialog box(
      {TMessageKind::Error, "Error", "40 files could not be read.", B::Ok, B::Ok, details});
  box.show();
  QApplication::setActiveWindow(&box);
  auto* list = Part<QPlainTextEdit>(box, "ed_Details");
  ASSERT_NE(list, nullptr);
  EXPECT_FALSE(list->isVisible());
  const QSize before = box.size();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), Part(box, "btn_Details"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  EXPECT_TRUE(list->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), list);
  EXPECT_GT(box.height(), before.height());
  EXPECT_TRUE(box.rect().contains(list->geometry()));
  EXPECT_EQ(controller->FormData[std::size_t(controller->FindForm(&box))].Frame.size(), box.size())
      << "the frame follows the new size";
  EXPECT_TRUE(box.isVisible());
  QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(list->textCursor().selectedText().count(QChar::ParagraphSeparator), 40);
  QTest::keyClick(list, Qt::Key_Tab);  // Tab leaves the list for the buttons
  EXPECT_NE(QApplication::focusWidget(), list);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_FALSE(box.isVisible());
}

TEST(BreakLines, BreaksOnlyAtSpacesOutsideQuotes) {
  const QFont font(QStringLiteral("DejaVu Sans"), 10);
  const QFontMetrics metrics(font);
  const QString path = QStringLiteral("\"/home/user/My Pictures/holiday in the mountains/day 2\"");
  const int width = metrics.horizontalAdvance(path + QStringLiteral(")")) + 4;
  const QString text =
      QStringLiteral("12 files: Permission denied (in ") + path + QStringLiteral(")");
  const QStringList lines = BreakLines(text, metrics, width).split('\n');
  ASSERT_GE(lines.size(), 2);
  int holding = 0;
  for (const QString& line : lines) {
    EXPECT_LE(metrics.horizontalAdvance(line), width) << line.toStdString();
    holding += line.contains(path);
  }
  EXPECT_EQ(holding, 1) << "the quoted path stands whole on one line";
  EXPECT_EQ(lines.join(' '), text) << "nothing lost but the breaks";

  // A quoted text wider than the line is shortened in its middle; a short text is left alone;
  // a continued line keeps its indent.
  const QString narrow = BreakLines(path, metrics, 120);
  EXPECT_FALSE(narrow.contains('\n'));
  EXPECT_TRUE(narrow.contains(QChar(0x2026)));
  EXPECT_TRUE(narrow.startsWith("\"/ho")) << narrow.toStdString();
  EXPECT_EQ(BreakLines(QStringLiteral("short\nlines"), metrics, 400), "short\nlines");
  const QStringList indented =
      BreakLines(QStringLiteral("    one two three four five six"), metrics,
                 metrics.horizontalAdvance(QStringLiteral("    one two three")))
          .split('\n');
  ASSERT_GE(indented.size(), 2);
  for (const QString& line : indented) EXPECT_TRUE(line.startsWith("    ")) << line.toStdString();
}

// Without the autopilot, ShowMessage shows the skinned box and returns what the keys chose.
TEST_F(MessageDialogTest, ShowMessageShowsTheSkinnedBox) {
  const char* pilot = std::getenv("FEXO_AUTOPILOT");
  if (pilot) GTEST_SKIP() << "the autopilot answers the boxes itself";
  bool seen = false;
  QTimer::singleShot(0, [&seen] {
    QWidget* modal = QApplication::activeModalWidget();
    auto* box = qobject_cast<TMessageDialog*>(modal);
    seen = box != nullptr;
    if (!box) {
      if (auto* other = qobject_cast<QDialog*>(modal)) other->reject();
      return;
    }
    QApplication::setActiveWindow(box);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    if (box->isVisible()) box->reject();
  });
  EXPECT_EQ(ShowMessage(Question()), B::No);
  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace fexo::test
