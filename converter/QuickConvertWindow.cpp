// The small window of a quick conversion: laid out on the skin's frame, following the run.
#include "converter/QuickConvertWindow.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <algorithm>

#include "converter/QuickConversion.h"
#include "skin/AshTheme.h"
#include "skin/FaceButton.h"
#include "skin/Look.h"
#include "skin/ThemeController.h"

namespace fexo {

namespace {

// Inside the skin's frame: below its top bar, within its sides, above its bottom bar.
constexpr int kLeft = 24;
// Every offset below is measured from the window's top-left corner, and the skin's frame is drawn
// around that area.
constexpr int kTop = 44;
constexpr int kWidth = 460;
constexpr int kFailuresHeight = 150;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 26;
constexpr int kBottom = 20;
const QColor kAsh(50, 50, 48);

// Only the "left as it was" count needs a phrase that changes with the number. The other counts
// use words that read the same for one or many.
QString Plural(int n, const char* one, const char* many) {
  return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

}  // namespace

// Failures are not counted directly; they are whatever is done but neither converted, existing nor
// skipped. For example, done 12, converted 9, existing 2 and skipped 0 gives "9 converted, 1
// failed, 2 left as they were". "converted" is always listed, even at 0.
QString TQuickConvertWindow::Counts(const TQuickConversion& conversion) {
  QStringList parts;
  parts << QStringLiteral("%1 converted").arg(conversion.Converted());
  const int failed =
      conversion.Done() - conversion.Converted() - conversion.Existing() - conversion.Skipped();
  if (failed > 0) parts << QStringLiteral("%1 failed").arg(failed);
  if (conversion.Existing() > 0)
    parts << Plural(conversion.Existing(), "left as it was", "left as they were");
  if (conversion.Skipped() > 0) parts << QStringLiteral("%1 not started").arg(conversion.Skipped());
  return parts.join(QStringLiteral(", "));
}

// Arrange fixes the window's size before the form is handed to the controller. Present and the
// conditional ShowEnd at the end cover a conversion that already moved on, or ended, before these
// signals were connected.
TQuickConvertWindow::TQuickConvertWindow(TQuickConversion& conversion,
                                         TtovThemeController* controller, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      conversion_(conversion),
      controller_(controller) {
  setObjectName(QStringLiteral("frm_QuickConvert"));
  setWindowTitle(QStringLiteral("tovFeXo quick conversion"));
  setFont(WindowFont());
  setPalette(WindowPalette(palette(), kAsh));
  setAutoFillBackground(true);

  caption_ = new QLabel(QStringLiteral("tovFeXo: converting beside the sources"), this);
  caption_->setObjectName(QStringLiteral("lbl_Caption"));
  caption_->move(controller_ ? 32 : 12, 8);
  caption_->adjustSize();
  lbl_Progress = new QLabel(this);
  lbl_Progress->setObjectName(QStringLiteral("lbl_Progress"));
  // Plain text makes a file name that looks like rich text show as it is written.
  lbl_Progress->setTextFormat(Qt::PlainText);
  lbl_File = new QLabel(this);
  lbl_File->setObjectName(QStringLiteral("lbl_File"));
  lbl_File->setTextFormat(Qt::PlainText);
  pbar = new QProgressBar(this);
  pbar->setObjectName(QStringLiteral("pbar"));
  pbar->setTextVisible(false);
  lbl_Failures = new QLabel(this);
  lbl_Failures->setObjectName(QStringLiteral("lbl_Failures"));
  // The failure label and list stay hidden until ShowEnd has something to list.
  lbl_Failures->hide();
  ed_Failures = new QPlainTextEdit(this);
  ed_Failures->setObjectName(QStringLiteral("ed_Failures"));
  ed_Failures->setReadOnly(true);
  ed_Failures->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Tab moves focus on to the button instead of typing into the read-only list.
  ed_Failures->setTabChangesFocus(true);
  ed_Failures->hide();
  btn_Do = new TFaceButton(this);
  btn_Do->setObjectName(QStringLiteral("btn_Do"));
  btn_Do->setFocusPolicy(Qt::StrongFocus);
  btn_Do->resize(kButtonWidth, kButtonHeight);
  // The face is drawn for the button's current size, so the resize has to come first.
  btn_Do->SetFace(FaceWithCaption(FlatFace(btn_Do->size()), font(), QStringLiteral("Stop")));
  connect(btn_Do, &QAbstractButton::clicked, this, &TQuickConvertWindow::btn_DoClick);
  Arrange(false);
  if (controller_) controller_->AddForm(this, kAshThemeName);

  connect(&conversion_, &TQuickConversion::Changed, this, &TQuickConvertWindow::Present);
  connect(&conversion_, &TQuickConversion::Finished, this, &TQuickConvertWindow::ShowEnd);
  Present();
  if (conversion_.Ended()) ShowEnd();
}

void TQuickConvertWindow::showEvent(QShowEvent* event) {
  // Opened from a file manager, it shows in the middle of the screen, as a dialog would.
  if (!placed_) {
    // placed_ makes the centring happen once, so a window shown again stays where the user left
    // it.
    placed_ = true;
    if (const QScreen* shown = screen()) {
      move(shown->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    }
  }
  QWidget::showEvent(event);
}

// Widgets are stacked down from kTop at a 412-wide inner width. Without failures y ends at 114, so
// the button sits at (356, 114) and the window is 460 by 160. With failures y ends at 298 and the
// height is 344.
void TQuickConvertWindow::Arrange(bool withFailures) {
  const int inner = kWidth - 2 * kLeft;
  int y = kTop;
  lbl_Progress->setGeometry(kLeft, y, inner, 18);
  y += 22;
  lbl_File->setGeometry(kLeft, y, inner, 18);
  y += 24;
  pbar->setGeometry(kLeft, y, inner, 14);
  y += 24;
  if (withFailures) {
    lbl_Failures->setGeometry(kLeft, y, inner, 18);
    y += 22;
    ed_Failures->setGeometry(kLeft, y, inner, kFailuresHeight);
    y += kFailuresHeight + 12;
  }
  btn_Do->move(kWidth - kLeft - kButtonWidth, y);
  setFixedSize(kWidth, y + kButtonHeight + kBottom);
}

void TQuickConvertWindow::Present() {
  // Once the run has ended, a late Changed must not overwrite the counts ShowEnd put in place.
  if (conversion_.Ended()) return;
  const int total = conversion_.Total();
  const int done = conversion_.Done();
  // A floor of 1 keeps the range from becoming 0..0 when the total is 0.
  pbar->setRange(0, std::max(1, total));
  pbar->setValue(done);
  lbl_Progress->setText(
      QStringLiteral("Converting %1 of %2").arg(std::min(done + 1, total)).arg(total));
  const QString file = QString::fromStdString(conversion_.InHand());
  // The path is shortened in its middle to fit the label, so both its folder and its name stay
  // visible.
  lbl_File->setText(lbl_File->fontMetrics().elidedText(file, Qt::ElideMiddle, lbl_File->width()));
}

void TQuickConvertWindow::ShowEnd() {
  pbar->setRange(0, std::max(1, conversion_.Total()));
  // The bar is filled even after Stop, since the run is over either way.
  pbar->setValue(pbar->maximum());
  lbl_Progress->setText(Counts(conversion_));
  lbl_File->clear();
  const std::vector<std::string>& failures = conversion_.Failures();
  QStringList lines;
  for (const std::string& line : failures) lines << QString::fromStdString(line);
  for (const std::string& line : conversion_.Notes()) lines << QString::fromStdString(line);
  if (!lines.isEmpty()) {
    // Failures are listed before notes. The heading says "Notes:" only when nothing failed.
    lbl_Failures->setText(failures.empty() ? QStringLiteral("Notes:")
                                           : QStringLiteral("Not converted, and why:"));
    lbl_Failures->show();
    ed_Failures->setPlainText(lines.join(QLatin1Char('\n')));
    ed_Failures->show();
    Arrange(true);
    // The skin's frame is made for one size: a new size needs a new frame.
    if (controller_) controller_->SkinForm(this);
  }
  btn_Do->SetFace(FaceWithCaption(FlatFace(btn_Do->size()), font(), QStringLiteral("Close")));
  btn_Do->setEnabled(true);  // Stop disabled it until the end
  // With focus on the button, Return or Space closes the window.
  btn_Do->setFocus(Qt::OtherFocusReason);
}

// One button serves both phases: it stops while running and closes after the end. Stop disables
// it, so it cannot be pressed again before Finished.
void TQuickConvertWindow::btn_DoClick() {
  if (conversion_.Ended()) {
    close();
    return;
  }
  conversion_.Stop();
  btn_Do->setEnabled(false);
}

void TQuickConvertWindow::closeEvent(QCloseEvent* event) {
  // Closing in the middle would leave files half done: it stops the run, which then ends.
  if (!conversion_.Ended()) {
    // The close is refused while running; the window can only close after ShowEnd.
    event->ignore();
    btn_DoClick();
    return;
  }
  QWidget::closeEvent(event);
}

void TQuickConvertWindow::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  // Escape stops, or closes after the end; Return only closes, so a stray key stops nothing.
  const bool closing = key == Qt::Key_Return || key == Qt::Key_Enter;
  if (key == Qt::Key_Escape || closing) {
    // While stopping, the button is disabled, so these keys do nothing. They are accepted anyway
    // so they do not reach the parent.
    if (btn_Do->isEnabled() && (!closing || conversion_.Ended())) btn_Do->click();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace fexo
