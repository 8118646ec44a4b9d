// The image component: paints its picture, reports clicks.
#include "skin/Image.h"

#include <QMouseEvent>
#include <QPainter>

namespace fexo {

TtovImage::TtovImage(QWidget* parent) : QWidget(parent) {}

void TtovImage::SetPicture(const QImage& picture) {
  // A deep copy, so later changes to the source's pixels do not show here.
  picture_ = picture.copy();
  update();
}

void TtovImage::paintEvent(QPaintEvent*) {
  if (picture_.isNull()) return;
  QPainter painter(this);
  painter.drawImage(0, 0, picture_);
}

void TtovImage::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  // The release must fall inside the widget, so letting go outside after a press emits nothing.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    emit Clicked();
}

}  // namespace fexo
