// TtovSpeedButton: a flat button that is nothing but its glyph (the skin's close button).
#pragma once

#include <QAbstractButton>
#include <QImage>

namespace fexo {

class TtovSpeedButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit TtovSpeedButton(QWidget* parent = nullptr);

  void SetGlyph(const QImage& glyph);
  const QImage& Glyph() const { return glyph_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage glyph_;
};

}  // namespace fexo
