// TFocusFrame: the orange frame around the picture-drawn control that has the keyboard focus.
#include "converter/FocusFrame.h"

#include <QApplication>
#include <QPainter>

#include "skin/Look.h"

namespace fexo {

TFocusFrame::TFocusFrame(QWidget* window) : QWidget(window) {
  setObjectName(QStringLiteral("focus_frame"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  hide();
  // Every focus change in the application comes here; the frame shows only when the newly focused
  // widget is one that Follow registered.
  connect(qApp, &QApplication::focusChanged, this,
          [this](QWidget*, QWidget* now) { FocusChanged(now); });
}

void TFocusFrame::Follow(QWidget* control, std::vector<QWidget*> area) {
  TFollowed followed{control, {}};
  // With no area named, the frame goes around the control alone.
  if (area.empty()) area.push_back(control);
  for (QWidget* part : area) followed.area.emplace_back(part);
  followed_.push_back(std::move(followed));
}

void TFocusFrame::FocusChanged(QWidget* now) {
  for (const TFollowed& followed : followed_) {
    if (!now || followed.control != now) continue;
    QRect around;
    for (const QPointer<QWidget>& part : followed.area) {
      // Destroyed parts are skipped, and each live part's rectangle, in the parent's coordinates,
      // joins one bounding rectangle.
      if (part) around |= QRect(part->mapTo(parentWidget(), QPoint(0, 0)), part->size());
    }
    // The frame is grown by one pixel on each side so its outline falls just outside the area; for
    // example, 10,10 40x20 becomes 9,9 42x22.
    setGeometry(around.adjusted(-1, -1, 1, 1));
    raise();
    show();
    update();
    return;
  }
  // No followed control has the focus, or the focus left the application.
  hide();
}

void TFocusFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(AccentColour());
  // The rectangle is shrunk by one on the right and bottom so the one-pixel outline's last column
  // and row stay inside the widget.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace fexo
