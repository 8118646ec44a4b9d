// TClickLabel: a label that keeps the mouse to itself and reports clicks.
#pragma once

#include <QLabel>

namespace fexo {

// A press and a release of the left button inside the label make a click, as on a button.
// The press is taken by the label, so a press on it never reaches the window beneath
// (the window is dragged by its bare surface, not by its rows and choices).
class TClickLabel : public QLabel {
  Q_OBJECT

 public:
  explicit TClickLabel(QWidget* parent = nullptr);

 signals:
  void Clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace fexo
