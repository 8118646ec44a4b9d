// TFormatComboBox: the read-only, self-drawn list of target formats.
#pragma once

#include <QComboBox>

namespace fexo {

// Drawn flat in its palette's colours (Button behind, ButtonText for the text), which the
// theme controller sets with the input focus; the items of the open list are 13 pixels high.
// No free text can be typed.
class TFormatComboBox : public QComboBox {
  Q_OBJECT

 public:
  static constexpr int kItemHeight = 13;

  explicit TFormatComboBox(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace fexo
