// TtovImage: a small widget that shows one picture, the skin's stand-in for an image component.
#pragma once

#include <QImage>
#include <QWidget>

namespace fexo {

// Shows its picture at its own size from the top-left corner; the picture is a value that
// other code may refer to (the skin keeps pointers to the pictures of the image store) and
// replace. A click (press and release inside) emits Clicked(), so a picture-drawn choice can
// share its handler with a label.
class TtovImage : public QWidget {
  Q_OBJECT

 public:
  explicit TtovImage(QWidget* parent = nullptr);

  QImage& Picture() { return picture_; }
  const QImage& Picture() const { return picture_; }
  // Replaces the picture with an independent copy and repaints.
  void SetPicture(const QImage& picture);

 signals:
  void Clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QImage picture_;
};

}  // namespace fexo
