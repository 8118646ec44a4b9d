// The setup wizard's bottom-edge bevel.
#include "setup/SetupDLGControls.h"

#include <QPainter>

namespace fexo {

TBottomBevel::TBottomBevel(QWidget* parent) : QWidget(parent) {
  // Mouse events pass through to whatever lies beneath, so the bevel never takes a click meant for
  // another control.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TBottomBevel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(QColor(28, 28, 27));
  // There are two 1-pixel lines at the bottom: dark at height - 2 and light at height - 1, which
  // are rows 8 and 9 in a 10-pixel bevel.
  painter.drawLine(0, height() - 2, width() - 1, height() - 2);
  painter.setPen(QColor(150, 150, 144));
  painter.drawLine(0, height() - 1, width() - 1, height() - 1);
}

}  // namespace fexo
