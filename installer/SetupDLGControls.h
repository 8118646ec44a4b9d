// The setup wizard's small controls: image buttons, clickable labels and the bottom-edge bevel.
#pragma once

#include <QAbstractButton>
#include <QImage>
#include <QLabel>

namespace fexo {

// A flat button drawn entirely by its face picture, which carries the caption. Disabled, the
// face is drawn greyed; under the pointer or pressed it gets an orange edge.
class TSetupImageButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit TSetupImageButton(QWidget* parent = nullptr);

  const QImage& Face() const { return face_; }
  void SetFace(const QImage& face);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QImage face_;
  bool hovered_ = false;
};

// A label that reports a press and release of the left button inside it as a click, and keeps
// the mouse to itself (a press on it does not drag the window).
class TSetupClickLabel : public QLabel {
  Q_OBJECT

 public:
  explicit TSetupClickLabel(QWidget* parent = nullptr);

 signals:
  void Clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
};

// A bevel that shows only its bottom edge: a dark line over a light one, a rule above buttons.
class TBottomBevel : public QWidget {
  Q_OBJECT

 public:
  explicit TBottomBevel(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace fexo
