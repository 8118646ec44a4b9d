// TFormatComboBox: the read-only, self-drawn list of target formats.
#include "converter/FormatComboBox.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>

#include "skin/Look.h"

namespace fexo {

namespace {

// Width kept free at the right edge for the arrow; the text area stops kArrowWidth + 2 pixels
// short of that edge.
constexpr int kArrowWidth = 13;

class FormatItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // Keeps the style's width but fixes each row at kItemHeight pixels, whatever the font asks
    // for.
    return {QStyledItemDelegate::sizeHint(option, index).width(), TFormatComboBox::kItemHeight};
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const bool selected = option.state & QStyle::State_Selected;
    // Selected rows use the accent colour with black text; other rows use a fixed dark fill with
    // white text.
    painter->fillRect(option.rect, selected ? AccentColour() : QColor(96, 96, 80));
    painter->setPen(selected ? Qt::black : Qt::white);
    painter->setFont(option.font);
    painter->drawText(option.rect.adjusted(3, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter,
                      index.data(Qt::DisplayRole).toString());
  }
};

}  // namespace

TFormatComboBox::TFormatComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(false);
  // The delegate's parent is the combo box, so the combo box deletes it.
  setItemDelegate(new FormatItemDelegate(this));
}

void TFormatComboBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPalette& colours = palette();
  // Shrunk by one pixel so that the outline's right and bottom edges fall inside the widget.
  const QRect box = rect().adjusted(0, 0, -1, -1);
  painter.fillRect(rect(), colours.color(QPalette::Button));
  painter.setPen(colours.color(QPalette::Dark));
  painter.drawRect(box);

  // The arrow, in the text colour.
  const QPointF tip(width() - kArrowWidth / 2.0 - 1, height() / 2.0 + 2.5);
  // A downward triangle 8 pixels wide and 4 high; for a width of 100, the tip sits at x = 100 -
  // 6.5 - 1 = 92.5.
  QPainterPath arrow;
  arrow.moveTo(tip.x() - 4, tip.y() - 4);
  arrow.lineTo(tip.x() + 4, tip.y() - 4);
  arrow.lineTo(tip);
  arrow.closeSubpath();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(arrow, colours.color(QPalette::ButtonText));

  const QRect textArea = rect().adjusted(3, 0, -kArrowWidth - 2, 0);
  // For a width of 100, the text area is 100 - 3 - 15 = 82 pixels; longer text is cut at the right
  // with an ellipsis.
  const QString text = fontMetrics().elidedText(currentText(), Qt::ElideRight, textArea.width());
  painter.setPen(colours.color(QPalette::ButtonText));
  painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter, text);
}

}  // namespace fexo
