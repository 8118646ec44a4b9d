// TClickLabel: a label that keeps the mouse to itself and reports clicks.
#include "skin/ClickLabel.h"

#include <QMouseEvent>

namespace fexo {

TClickLabel::TClickLabel(QWidget* parent) : QLabel(parent) {}

void TClickLabel::mousePressEvent(QMouseEvent* event) { event->accept(); }

void TClickLabel::mouseMoveEvent(QMouseEvent* event) { event->accept(); }

void TClickLabel::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
      isEnabled()) {
    emit Clicked();
  }
}

}  // namespace fexo
