// The glyph-only flat button.
#include "skin/SpeedButton.h"

#include <QPainter>

namespace fexo {

// Without focus the button never takes keyboard focus from the window's controls when clicked, and
// it keeps the arrow cursor whatever the window behind it sets.
TtovSpeedButton::TtovSpeedButton(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::ArrowCursor);
}

void TtovSpeedButton::SetGlyph(const QImage& glyph) {
  glyph_ = glyph;
  // The size hint follows the glyph, so layouts must be told to ask for it again.
  updateGeometry();
  update();
}

QSize TtovSpeedButton::sizeHint() const { return glyph_.isNull() ? QSize(16, 16) : glyph_.size(); }

void TtovSpeedButton::paintEvent(QPaintEvent*) {
  if (glyph_.isNull()) return;
  QPainter painter(this);
  // Pressed, the glyph sinks by one pixel.
  const int shift = isDown() ? 1 : 0;
  // Integer halving centres the glyph: a 10-pixel glyph in a 15-pixel button starts at 2, or 3
  // while pressed.
  painter.drawImage((width() - glyph_.width()) / 2 + shift,
                    (height() - glyph_.height()) / 2 + shift, glyph_);
}

}  // namespace fexo
