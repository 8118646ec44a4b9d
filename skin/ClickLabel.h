// TClickLabel: a label that keeps the mouse to itself and reports clicks.
#pragma once

#include <QLabel>

class QEvent;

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

// The keys of a label used as a choice, for a window's event filter: a focused choice shows white
// instead of the accent colour, and Space chooses it. True when the event was taken.
bool ChoiceLabelKeys(TClickLabel* label, QEvent* event);

}  // namespace fexo
