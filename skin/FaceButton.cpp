// TFaceButton: a flat button drawn entirely by its face picture, shared by the skinned windows.
#include "skin/FaceButton.h"

#include <QLinearGradient>
#include <QPainter>

#include "skin/Look.h"

namespace fexo {

namespace {

// The face in grey, lighter than the enabled one, so a disabled button reads as unavailable.
QImage GreyedFace(const QImage& face) {
  QImage grey = face.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < grey.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
    for (int x = 0; x < grey.width(); ++x) {
      const int level = qGray(line[x]) / 2 + 64;
      line[x] = qRgb(level, level, level);
    }
  }
  return grey;
}

}  // namespace

QImage FlatFace(QSize size) {
  QImage face(size, QImage::Format_RGB32);
  QPainter painter(&face);
  QLinearGradient fill(0, 0, 0, size.height());
  fill.setColorAt(0, QColor(112, 112, 106));
  fill.setColorAt(1, QColor(70, 70, 66));
  painter.fillRect(face.rect(), fill);
  painter.setPen(QColor(150, 150, 144));
  painter.drawLine(0, 0, size.width() - 1, 0);
  painter.drawLine(0, 0, 0, size.height() - 1);
  painter.setPen(QColor(28, 28, 27));
  painter.drawLine(0, size.height() - 1, size.width() - 1, size.height() - 1);
  painter.drawLine(size.width() - 1, 0, size.width() - 1, size.height() - 1);
  return face;
}

QImage FaceWithCaption(const QImage& face, const QFont& font, const QString& caption) {
  QImage captioned = face.convertToFormat(
      face.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  QPainter painter(&captioned);
  QFont bold = font;
  bold.setBold(true);
  painter.setFont(bold);
  painter.setPen(Qt::white);
  painter.setBrush(Qt::NoBrush);
  painter.drawText(QRect(8, 5, captioned.width() - 8, captioned.height() - 5),
                   Qt::AlignLeft | Qt::AlignTop, caption);
  return captioned;
}

TFaceButton::TFaceButton(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_Hover);
}

void TFaceButton::SetFace(const QImage& face) {
  face_ = face;
  disabledFace_ = QImage();
  update();
}

QSize TFaceButton::sizeHint() const { return face_.isNull() ? QSize(75, 25) : face_.size(); }

void TFaceButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!face_.isNull()) {
    if (!isEnabled() && disabledFace_.isNull()) disabledFace_ = GreyedFace(face_);
    const QImage& shown = isEnabled() ? face_ : disabledFace_;
    // A pressed flat button sinks by one pixel.
    const QPoint offset = isDown() ? QPoint(1, 1) : QPoint(0, 0);
    painter.drawImage(QRect(offset, size()), shown);
  }
  // The same edge marks the button that has the keyboard focus (where focus is given to it).
  if (isEnabled() && (hovered_ || isDown() || hasFocus())) {
    painter.setPen(AccentColour());
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

void TFaceButton::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void TFaceButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

}  // namespace fexo
