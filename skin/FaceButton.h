// TFaceButton: a flat button drawn entirely by its face picture, shared by the skinned windows.
#pragma once

#include <QAbstractButton>
#include <QFont>
#include <QImage>
#include <QString>

namespace fexo {

// A flat face in the skin's greys for a button without a picture of its own (the message boxes'
// and dialogs' buttons): a light upper edge, a dark lower one, a gradient between.
QImage FlatFace(QSize size);

// The face with its caption written on, as every face button shows it: white, in the bold cut of
// `font`, from 8 pixels in and 5 down. A paletted face is made true-colour first, as a painter
// cannot draw on it; a face with alpha keeps it.
QImage FaceWithCaption(const QImage& face, const QFont& font, const QString& caption);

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
