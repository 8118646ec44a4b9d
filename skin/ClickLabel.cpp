// TClickLabel: a label that keeps the mouse to itself and reports clicks.
#include "skin/ClickLabel.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>

#include "skin/Look.h"

namespace fexo {

TClickLabel::TClickLabel(QWidget* parent) : QLabel(parent) {}

// Accepting the press keeps it from reaching the parent window, which would start a drag.
void TClickLabel::mousePressEvent(QMouseEvent* event) { event->accept(); }

void TClickLabel::mouseMoveEvent(QMouseEvent* event) { event->accept(); }

// Releasing outside the label or while it is disabled cancels the click, as on a button.
void TClickLabel::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
      isEnabled()) {
    emit Clicked();
  }
}

bool ChoiceLabelKeys(TClickLabel* label, QEvent* event) {
  switch (event->type()) {
    case QEvent::FocusIn:
    case QEvent::FocusOut: {
      // The colour is set for both the Active and Inactive groups so it holds when the window
      // loses activation. Returning false lets the focus event still reach the label.
      const QColor colour = event->type() == QEvent::FocusIn ? QColor(Qt::white) : AccentColour();
      QPalette palette = label->palette();
      palette.setColor(QPalette::Active, QPalette::WindowText, colour);
      palette.setColor(QPalette::Inactive, QPalette::WindowText, colour);
      label->setPalette(palette);
      return false;
    }
    case QEvent::KeyPress:
      // Space is taken (true) so it is not handled twice. Other keys pass through untouched.
      if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
        emit label->Clicked();
        return true;
      }
      return false;
    default:
      return false;
  }
}

}  // namespace fexo
