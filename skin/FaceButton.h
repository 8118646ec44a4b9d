// TFaceButton: a flat button drawn entirely by its face picture, shared by the skinned windows.
#pragma once

#include <QAbstractButton>
#include <QImage>

namespace fexo {

// The face holds the caption as part of the picture. Disabled, the face is drawn greyed; under
// the pointer it gets a thin light edge, as flat buttons do.
class TFaceButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit TFaceButton(QWidget* parent = nullptr);

  const QImage& Face() const { return face_; }
  void SetFace(const QImage& face);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QImage face_;
  QImage disabledFace_;
  bool hovered_ = false;
};

}  // namespace fexo
