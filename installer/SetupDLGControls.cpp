// The setup wizard's small controls: image buttons, clickable labels and the bottom-edge bevel.
#include "installer/SetupDLGControls.h"

#include <QMouseEvent>
#include <QPainter>

namespace fexo {

namespace {

// Lighter and colourless, so a disabled button reads as unavailable.
QImage GreyedFace(const QImage& face) {
  QImage grey = face.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < grey.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
    for (int x = 0; x < grey.width(); ++x) {
      // Halving the grey level and adding 64 squeezes 0..255 into 64..191: black becomes 64 and
      // white 191, so the face looks faded. Colour is dropped because all three channels get the
      // same level.
      const int level = qGray(line[x]) / 2 + 64;
      line[x] = qRgb(level, level, level);
    }
  }
  return grey;
}

}  // namespace

TSetupImageButton::TSetupImageButton(QWidget* parent) : QAbstractButton(parent) {
  // NoFocus keeps a click on the button from taking keyboard focus away from other controls.
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_Hover);
}

void TSetupImageButton::SetFace(const QImage& face) {
  face_ = face;
  update();
}

// Without a face the button asks for 136x26; with one it asks for exactly the picture's size, so
// the face is shown unscaled.
QSize TSetupImageButton::sizeHint() const { return face_.isNull() ? QSize(136, 26) : face_.size(); }

void TSetupImageButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!face_.isNull()) {
    // A pressed flat button sinks by one pixel.
    const QPoint offset = isDown() ? QPoint(1, 1) : QPoint(0, 0);
    // The face is scaled to the widget's size. When pressed, the target rect shifts by (1,1), so
    // its right column and bottom row are clipped. The greyed copy is rebuilt on every paint of a
    // disabled button.
    painter.drawImage(QRect(offset, size()), isEnabled() ? face_ : GreyedFace(face_));
  }
  if (isEnabled() && (hovered_ || isDown())) {
    painter.setPen(QColor(255, 192, 0));
    // The outline is shrunk by one pixel on the right and bottom because a one-pixel rectangle is
    // drawn one pixel past its width and height; without this, those two edges would fall outside
    // the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

void TSetupImageButton::enterEvent(QEnterEvent* event) {
  // hovered_ decides the orange edge in paintEvent, and update() repaints at once so the edge
  // follows the pointer.
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void TSetupImageButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

TSetupClickLabel::TSetupClickLabel(QWidget* parent) : QLabel(parent) {}

// Accepting the press stops it from reaching the parent, and a widget that accepts the press is
// also the one that receives the matching release.
void TSetupClickLabel::mousePressEvent(QMouseEvent* event) { event->accept(); }

void TSetupClickLabel::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  // The release must fall inside the label, so moving off the label before letting go cancels the
  // click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    emit Clicked();
  }
}

TBottomBevel::TBottomBevel(QWidget* parent) : QWidget(parent) {
  // Mouse events pass through the bevel to whatever lies beneath it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TBottomBevel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(QColor(28, 28, 27));
  // Only the last two rows are painted: a widget 10 pixels high gets the dark line on row 8 and
  // the light one on row 9, and everything above stays untouched.
  painter.drawLine(0, height() - 2, width() - 1, height() - 2);
  painter.setPen(QColor(150, 150, 144));
  painter.drawLine(0, height() - 1, width() - 1, height() - 1);
}

}  // namespace fexo
