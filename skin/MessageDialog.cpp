// TMessageDialog: the program's message box in the skin, its line breaking and its keys.
#include "skin/MessageDialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

#include "skin/AshTheme.h"
#include "skin/FaceButton.h"
#include "skin/Look.h"
#include "skin/ThemeController.h"

namespace fexo {

namespace {

// The box's inner edges on the skin's frame: below its top bar, inside its sides, above its
// bottom bar, as the program's windows place their controls.
constexpr int kLeft = 24;
// The text column starts at kLeft + kSign + kGap = 68.
constexpr int kTop = 44;
constexpr int kRight = 24;
constexpr int kBottom = 20;
constexpr int kSign = 32;
constexpr int kGap = 12;
constexpr int kMinWidth = 360;
// The width BreakLines breaks the text to; the text scrolls when taller than kMaxTextHeight.
constexpr int kMaxTextWidth = 560;
constexpr int kMaxTextHeight = 320;
constexpr int kDetailsHeight = 160;
constexpr int kButtonHeight = 26;
constexpr int kMinButtonWidth = 80;
const QColor kAsh(50, 50, 48);

// The theme controller when the skin "AshTheme" is set up in this process; nothing otherwise.
TtovThemeController* SkinController() {
  // Negative when no theme controller has been created in this process.
  const int index = TtovSingleton::IndexOfClass(typeid(TtovThemeController));
  if (index < 0) return nullptr;
  auto* controller =
      static_cast<TtovThemeController*>(TtovSingleton::Registry()[std::size_t(index)].Instance);
  // A controller without the "AshTheme" mask counts as no skin.
  return controller && controller->FindMask(kAshThemeName) >= 0 ? controller : nullptr;
}

// The kind's sign in the skin's orange: a ring with "i", a triangle with "!", a disc with "!".
class TSign : public QWidget {
 public:
  TSign(TMessageKind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
    setFixedSize(kSign, kSign);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by 2 so the 2.5-pixel stroke is not clipped at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    QPen pen(AccentColour(), 2.5);
    painter.setPen(pen);
    QColor mark = AccentColour();
    if (kind_ == TMessageKind::Warning) {
      QPainterPath triangle;
      triangle.moveTo(box.center().x(), box.top());
      triangle.lineTo(box.right(), box.bottom());
      triangle.lineTo(box.left(), box.bottom());
      triangle.closeSubpath();
      painter.drawPath(triangle);
    } else if (kind_ == TMessageKind::Error) {
      painter.setBrush(AccentColour());
      painter.drawEllipse(box);
      // On the filled disc the mark is drawn in the box's ash-grey so it stands out.
      mark = kAsh;
    } else {
      painter.drawEllipse(box);
    }
    QFont bold = font();
    bold.setBold(true);
    bold.setPixelSize(18);
    painter.setFont(bold);
    painter.setPen(mark);
    QRectF textBox = box;
    // Moved down 6 so the "!" sits in the triangle's wider lower part.
    if (kind_ == TMessageKind::Warning) textBox.adjust(0, 6, 0, 0);
    painter.drawText(
        textBox, Qt::AlignCenter,
        kind_ == TMessageKind::Information ? QStringLiteral("i") : QStringLiteral("!"));
  }

 private:
  TMessageKind kind_;
};

// Escape and the close box answer with the most cautious button the box has.
QMessageBox::StandardButton EscapeAnswer(QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton fallback) {
  // Order sets the caution: a Yes|No box answers No, and a Yes-only box falls back to the default.
  for (const QMessageBox::StandardButton b :
       {QMessageBox::No, QMessageBox::Cancel, QMessageBox::Ok}) {
    if (buttons.testFlag(b)) return b;
  }
  return fallback;
}

// The buttons a box offers, in the order they stand; a box without any gets OK.
std::vector<std::pair<QMessageBox::StandardButton, QString>> Offered(
    QMessageBox::StandardButtons buttons) {
  // The order here, not the order of the flags, fixes where the buttons stand; other buttons are
  // not offered.
  const std::pair<QMessageBox::StandardButton, const char*> known[] = {
      {QMessageBox::Yes, "Yes"},
      {QMessageBox::No, "No"},
      {QMessageBox::Ok, "OK"},
      {QMessageBox::Cancel, "Cancel"}};
  std::vector<std::pair<QMessageBox::StandardButton, QString>> offered;
  for (const auto& [button, caption] : known) {
    if (buttons.testFlag(button)) offered.emplace_back(button, QString::fromLatin1(caption));
  }
  if (offered.empty()) offered.emplace_back(QMessageBox::Ok, QStringLiteral("OK"));
  return offered;
}

}  // namespace

QString BreakLines(const QString& text, const QFontMetrics& metrics, int width) {
  QStringList out;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    if (metrics.horizontalAdvance(line) <= width) {
      out << line;
      continue;
    }
    // Leading spaces make the indent that each continued line repeats.
    qsizetype start = 0;
    while (start < line.size() && line[start] == QLatin1Char(' ')) ++start;
    const QString indent = line.left(start);
    // At least 1, so eliding always has some room even when the indent is wider than the line.
    const int room = std::max(1, width - metrics.horizontalAdvance(indent));
    QStringList words;
    QString word;
    bool quoted = false;
    for (qsizetype i = start; i < line.size(); ++i) {
      const QChar c = line[i];
      // A space inside quotes stays part of the word, so a quoted path is one word.
      if (c == QLatin1Char('"')) quoted = !quoted;
      if (c == QLatin1Char(' ') && !quoted) {
        words << word;
        word.clear();
      } else {
        word += c;
      }
    }
    words << word;
    QString current;
    bool started = false;
    // With each character 1 wide and width 9, "  one two three" becomes "  one two" and "  three".
    for (QString w : words) {
      // Shortened to fit the room, so one word never makes a line wider than width.
      if (metrics.horizontalAdvance(w) > room) w = metrics.elidedText(w, Qt::ElideMiddle, room);
      const QString longer = started ? current + QLatin1Char(' ') + w : indent + w;
      // The first word is always taken, so no line is left empty.
      if (!started || metrics.horizontalAdvance(longer) <= width) {
        current = longer;
        started = true;
      } else {
        out << current;
        current = indent + w;
      }
    }
    out << current;
  }
  // Splitting and joining on '\n' keeps empty lines and the text's own breaks.
  return out.join(QLatin1Char('\n'));
}

TMessageDialog::TMessageDialog(const TMessage& message, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("dlg_Message"));
  setWindowTitle(message.Caption);
  setFont(WindowFont());
  setPalette(WindowPalette(palette(), kAsh));
  setModal(true);

  caption_ = new QLabel(message.Caption, this);
  caption_->setObjectName(QStringLiteral("lbl_Caption"));
  // Plain text shows a caption with '<' or '&' literally.
  caption_->setTextFormat(Qt::PlainText);
  sign_ = new TSign(message.Kind, this);

  text_ = new QLabel(this);
  text_->setObjectName(QStringLiteral("lbl_Text"));
  text_->setTextFormat(Qt::PlainText);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  text_->setText(BreakLines(message.Text, text_->fontMetrics(), kMaxTextWidth));
  // The label is sized to its broken text; the area keeps it at that size, so a taller text
  // scrolls.
  text_->adjustSize();
  // A text taller than the room scrolls; the frame's picture shows through.
  textArea_ = new QScrollArea(this);
  textArea_->setFrameShape(QFrame::NoFrame);
  textArea_->setFocusPolicy(Qt::NoFocus);
  textArea_->setWidget(text_);
  textArea_->setWidgetResizable(false);
  textArea_->viewport()->setAutoFillBackground(false);
  textArea_->setAutoFillBackground(false);
  text_->setAutoFillBackground(false);
  // No horizontal scrolling: the lines are already broken to kMaxTextWidth.
  textArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  // The details part and its button exist only when there are details; the part starts hidden.
  if (!message.Details.isEmpty()) {
    details_ = new QPlainTextEdit(this);
    details_->setObjectName(QStringLiteral("ed_Details"));
    details_->setReadOnly(true);
    details_->setPlainText(message.Details);
    details_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Tab moves focus on to the buttons instead of staying in the edit.
    details_->setTabChangesFocus(true);
    details_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    details_->hide();
    detailsButton_ = new TFaceButton(this);
    detailsButton_->setObjectName(QStringLiteral("btn_Details"));
    detailsButton_->setFocusPolicy(Qt::StrongFocus);
    const int width = std::max(kMinButtonWidth, fontMetrics().horizontalAdvance("Details...") + 24);
    detailsButton_->resize(width, kButtonHeight);
    detailsButton_->SetFace(
        FaceWithCaption(FlatFace(detailsButton_->size()), font(), QStringLiteral("Details...")));
    connect(detailsButton_, &QAbstractButton::clicked, this, &TMessageDialog::ToggleDetails);
  }

  const auto offered = Offered(message.Buttons);
  // A default the box does not offer gives way to the first offered, e.g. Yes|No with the default
  // OK gives Yes.
  default_ = message.Buttons.testFlag(message.DefaultButton) ? message.DefaultButton
                                                             : offered.front().first;
  // A box with none of the known buttons still shows OK; with no No, Cancel or OK flag, Escape
  // falls back to the default.
  escape_ = EscapeAnswer(message.Buttons, default_);
  // Until a button is pressed, the answer is the one a dismissed box gives.
  answer_ = escape_;
  for (const auto& [button, caption] : offered) AddButton(button, caption);

  // Arrange runs before AddForm, so the box already has its fixed size when the skin takes it.
  if (TtovThemeController* controller = SkinController()) {
    skinned_ = true;
    caption_->move(32, 8);
    Arrange();
    controller->AddForm(this, kAshThemeName);
  } else {
    caption_->move(12, 8);
    Arrange();
  }
  // The default button starts with focus, so Return or Space presses it.
  for (const auto& [button, face] : buttons_) {
    if (button == default_) face->setFocus(Qt::OtherFocusReason);
  }
}

TMessageDialog::~TMessageDialog() {
  // The theme keeps a record of every window it skinned; a closed box's pictures need not stay.
  if (!skinned_) return;
  // The controller is looked up again, and the box may have no record; only its images are
  // dropped, the record stays.
  if (TtovThemeController* controller = SkinController()) {
    const int form = controller->FindForm(this);
    if (form >= 0) {
      TtovThFormData& record = controller->FormData[std::size_t(form)];
      record.Frame = QImage();
      record.Reflection = QImage();
      record.Buffer = QImage();
    }
  }
}

void TMessageDialog::AddButton(QMessageBox::StandardButton button, const QString& caption) {
  auto* face = new TFaceButton(this);
  // E.g. "OK" gives "btn_OK".
  face->setObjectName(QStringLiteral("btn_") + caption);
  face->setFocusPolicy(Qt::StrongFocus);
  face->resize(std::max(kMinButtonWidth, fontMetrics().horizontalAdvance(caption) + 24),
               kButtonHeight);
  face->SetFace(FaceWithCaption(FlatFace(face->size()), font(), caption));
  connect(face, &QAbstractButton::clicked, this, [this, button] {
    answer_ = button;
    // Every button accepts, so the result code does not tell which was pressed; answer_ does.
    done(QDialog::Accepted);
  });
  buttons_.emplace_back(button, face);
}

void TMessageDialog::Arrange() {
  const int textLeft = kLeft + kSign + kGap;
  const QSize textSize = text_->sizeHint();
  const int textHeight = std::min(textSize.height(), kMaxTextHeight);
  // Taller than kMaxTextHeight shows an always-on scroll bar, and its width is added to the box.
  const bool scrolls = textSize.height() > kMaxTextHeight;
  const int scrollWidth = scrolls ? textArea_->verticalScrollBar()->sizeHint().width() : 0;
  textArea_->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);

  int buttonsWidth = 0;
  for (const auto& entry : buttons_) buttonsWidth += entry.second->width() + 8;
  if (detailsButton_) buttonsWidth += detailsButton_->width() + kGap;
  // E.g. text 400 wide and two 80-pixel buttons: max(360, 68 + 400 + 24, 24 + 176 + 24, caption)
  // gives 492 for a short caption.
  const int width =
      std::max({kMinWidth, textLeft + textSize.width() + scrollWidth + kRight,
                kLeft + buttonsWidth + kRight, caption_->x() + caption_->sizeHint().width() + 48});

  textArea_->setGeometry(textLeft, kTop, width - textLeft - kRight, std::max(textHeight, kSign));
  sign_->move(kLeft, kTop);
  // The text row is at least as tall as the sign; with text 50 high, buttons stand at 44 + 50 + 12
  // + 4 = 110 and the box is 156 high.
  int y = kTop + std::max(textHeight, kSign) + kGap;
  if (details_ && details_->isVisible()) {
    details_->setGeometry(kLeft, y, width - kLeft - kRight, kDetailsHeight);
    y += kDetailsHeight + kGap;
  }
  y += 4;
  int x = width - kRight;
  // Placed from the right edge leftwards, 8 apart, so the last offered button stands rightmost.
  for (auto it = buttons_.rbegin(); it != buttons_.rend(); ++it) {
    x -= it->second->width();
    it->second->move(x, y);
    x -= 8;
  }
  // The details button stands at the left on the buttons' row.
  if (detailsButton_) detailsButton_->move(kLeft, y);
  setFixedSize(width, y + kButtonHeight + kBottom);
}

void TMessageDialog::ToggleDetails() {
  // Only connected when details exist, so details_ is set here.
  details_->setVisible(!details_->isVisible());
  Arrange();
  // The skin's frame is made for one size: a new size needs a new frame.
  if (skinned_) {
    // The box has a new fixed size, so the skin builds its frame again.
    if (TtovThemeController* controller = SkinController()) controller->SkinForm(this);
  }
  if (details_->isVisible()) details_->setFocus(Qt::TabFocusReason);
}

void TMessageDialog::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  // Return with focus on a face button presses that one; elsewhere, such as in the details, it
  // presses the default button.
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
    auto* focused = qobject_cast<TFaceButton*>(focusWidget());
    if (!focused) {
      for (const auto& [button, face] : buttons_) {
        if (button == default_) focused = face;
      }
    }
    if (focused) focused->click();
    // Accepted, so the dialog's own Return handling does not act as well.
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);  // Escape: reject()
}

void TMessageDialog::reject() {
  // Set before closing, so Answer() reports the escape answer.
  answer_ = escape_;
  QDialog::reject();
}

void TMessageDialog::paintEvent(QPaintEvent* event) {
  // Skinned, the theme paints the frame and this is not called; without the skin the box draws
  // its own: ash-grey with an orange edge and a darker caption bar.
  if (skinned_) {
    QDialog::paintEvent(event);
    return;
  }
  QPainter painter(this);
  painter.fillRect(rect(), kAsh);
  // A 30-pixel caption bar, under the caption label at y 8.
  painter.fillRect(QRect(0, 0, width(), 30), QColor(36, 36, 34));
  painter.setPen(AccentColour());
  // Shrunk by 1 so the 1-pixel orange edge falls inside the widget.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace fexo
