// The setup wizard's bottom-edge bevel; its buttons and choice labels are the skin's shared
// controls.
#pragma once

#include <QWidget>

namespace fexo {

// A bevel that shows only its bottom edge: a dark line over a light one, a rule above buttons.
class TBottomBevel : public QWidget {
  Q_OBJECT

 public:
  explicit TBottomBevel(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace fexo
