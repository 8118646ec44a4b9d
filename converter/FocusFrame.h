// TFocusFrame: the orange frame that shows which of the window's picture-drawn controls has the
// keyboard focus.
#pragma once

#include <QPointer>
#include <QWidget>
#include <vector>

namespace fexo {

// The skin paints tool buttons and panels without any sign of the focus; this frame is drawn
// around the one that has it, above everything else of the window, and lets the mouse through.
// Each control followed may name an area (itself and other controls beside it) the frame goes
// around, as the list does with its scroll bar.
class TFocusFrame : public QWidget {
  Q_OBJECT

 public:
  explicit TFocusFrame(QWidget* window);

  // While `control` has the focus the frame stands around `area` (all of them together), or
  // around the control itself.
  void Follow(QWidget* control, std::vector<QWidget*> area = {});

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void FocusChanged(QWidget* now);

  struct TFollowed {
    QPointer<QWidget> control;
    std::vector<QPointer<QWidget>> area;
  };
  std::vector<TFollowed> followed_;
};

}  // namespace fexo
