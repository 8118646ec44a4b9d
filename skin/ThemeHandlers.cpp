// The theme controller's handlers: the event filter and what it runs for windows and controls.
#include <QCoreApplication>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolBar>
#include <QToolButton>

#include "skin/SpeedButton.h"
#include "skin/ThemeController.h"

namespace fexo {

bool TtovThemeController::eventFilter(QObject* watched, QEvent* event) {
  if (!watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  const unsigned hooks = HooksOf(watched);
  if (hooks == 0) {
    // A tool button of a hooked tool bar.
    if (event->type() == QEvent::Paint && qobject_cast<QToolButton*>(widget) &&
        (HooksOf(widget->parentWidget()) & kToolBarHook)) {
      return ToolButtonPaint(widget);
    }
    return false;
  }
  switch (event->type()) {
    case QEvent::Paint:
      if (hooks & kFormHook) return FormPaint(widget, static_cast<QPaintEvent*>(event)->region());
      if (hooks & kPanelPaintHook) return PanelPaint(widget);
      if (hooks & kToolBarHook) return ToolBarPaint(widget);
      return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
      if (hooks & kFormHook) return FilterMouse(widget, event, false);
      if (hooks & kPanelMouseHook) return FilterMouse(widget, event, true);
      return false;
    case QEvent::FocusIn:
      if (hooks & kEditHook) EditEnter(widget);
      return false;
    case QEvent::FocusOut:
      // Opening a combo box's list keeps the box in use.
      if ((hooks & kEditHook) && static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
        EditExit(widget);
      return false;
    case QEvent::Resize:
      if (hooks & kFormHook) PlaceCloseButton(widget);
      return false;
    case QEvent::ChildAdded:
    case QEvent::ChildPolished:
      if (hooks & kToolBarHook) {
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (qobject_cast<QToolButton*>(child)) child->installEventFilter(this);
      }
      return false;
    default:
      return false;
  }
}

// Positions are taken from the global position against where the widget is now, so that a
// window moved during a drag is never measured against a position the window system has not
// caught up with yet.
bool TtovThemeController::FilterMouse(QWidget* target, QEvent* event, bool asPanel) {
  auto* mouse = static_cast<QMouseEvent*>(event);
  const QPoint p = target->mapFromGlobal(mouse->globalPosition()).toPoint();
  const Qt::KeyboardModifiers shift = mouse->modifiers();
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      asPanel ? PanelMouseDown(target, mouse->button(), shift, p.x(), p.y())
              : FormMouseDown(target, mouse->button(), shift, p.x(), p.y());
      break;
    case QEvent::MouseMove:
      asPanel ? PanelMouseMove(target, shift, p.x(), p.y())
              : FormMouseMove(target, shift, p.x(), p.y());
      break;
    default:
      asPanel ? PanelMouseUp(target, mouse->button(), shift, p.x(), p.y())
              : FormMouseUp(target, mouse->button(), shift, p.x(), p.y());
      break;
  }
  return true;
}

bool TtovThemeController::FormPaint(QWidget* sender, const QRegion& region) {
  const int f = FindForm(sender);
  if (f < 0) return false;
  TtovThFormData& record = FormData[std::size_t(f)];
  if (record.Buffer.isNull() || record.Frame.isNull()) return false;
  {
    QPainter buffer(&record.Buffer);
    if (!region.isEmpty()) buffer.setClipRegion(region);
    // The frame replaces the last picture wholly, so nothing of it shows through the frame's
    // translucent pixels.
    buffer.setCompositionMode(QPainter::CompositionMode_Source);
    buffer.drawImage(0, 0, record.Frame);
    if (!record.Reflection.isNull()) {
      // The reflection is fixed to the screen: the window shows the part of it that lies under it.
      buffer.setCompositionMode(QPainter::CompositionMode_SourceOver);
      const QPoint origin = sender->mapToGlobal(QPoint(0, 0));
      const QRect source = QRect(origin, sender->size()).intersected(record.Reflection.rect());
      if (!source.isEmpty()) buffer.drawImage(source.topLeft() - origin, record.Reflection, source);
    }
  }
  QPainter window(sender);
  window.drawImage(0, 0, record.Buffer);
  return true;
}

void TtovThemeController::FormMouseDown(QWidget* sender, Qt::MouseButton, Qt::KeyboardModifiers,
                                        int x, int y) {
  const int f = FindForm(sender);
  if (f < 0) return;
  TtovThFormData& record = FormData[std::size_t(f)];
  record.Dragging = true;
  record.DragX = x;
  record.DragY = y;
  // Hiding the focused edit moves the focus on to the next control; it goes back when the
  // controls come back, so a click on the surface never changes where typing lands.
  record.DragFocus = sender->focusWidget();
  // Edits, combo boxes and tool bars are hidden while the window moves, so that it moves fast.
  for (std::size_t i = 0; i < Controls.size(); ++i) {
    QWidget* control = Controls[i];
    if (!control || ControlForms[i] != f || !control->isVisible()) continue;
    if (IsEdit(control) || qobject_cast<QToolBar*>(control)) {
      record.HiddenControls.push_back(std::int32_t(i));
      control->hide();
    }
  }
}

void TtovThemeController::FormMouseMove(QWidget* sender, Qt::KeyboardModifiers, int x, int y) {
  const int f = FindForm(sender);
  if (f < 0 || !FormData[std::size_t(f)].Dragging) return;
  const TtovThFormData& record = FormData[std::size_t(f)];
  sender->move(sender->x() + x - record.DragX, sender->y() + y - record.DragY);
  sender->repaint();
}

void TtovThemeController::FormMouseUp(QWidget* sender, Qt::MouseButton, Qt::KeyboardModifiers, int,
                                      int) {
  const int f = FindForm(sender);
  if (f < 0) return;
  TtovThFormData& record = FormData[std::size_t(f)];
  record.Dragging = false;
  const std::vector<std::int32_t> hidden = std::move(record.HiddenControls);
  record.HiddenControls.clear();
  for (const std::int32_t i : hidden) {
    if (QWidget* control = Controls[std::size_t(i)]) control->show();
  }
  QWidget* focus = record.DragFocus;
  record.DragFocus = nullptr;
  if (focus && focus != sender->focusWidget() && focus->isVisibleTo(sender) && focus->isEnabled()) {
    focus->setFocus(Qt::OtherFocusReason);
  }
}

namespace {

// The window a panel hands its mouse to: its parent, when that is a window.
QWidget* PanelWindow(QWidget* panel) {
  QWidget* parent = panel ? panel->parentWidget() : nullptr;
  return parent && parent->isWindow() ? parent : nullptr;
}

// Hands the mouse event to the window's own handling, coordinates unchanged.
void SendToWindow(QWidget* window, QEvent::Type type, Qt::MouseButton button,
                  Qt::MouseButtons buttons, Qt::KeyboardModifiers shift, int x, int y) {
  const QPointF local(x, y);
  QMouseEvent event(type, local, window->mapToGlobal(local), button, buttons, shift);
  QCoreApplication::sendEvent(window, &event);
}

}  // namespace

void TtovThemeController::PanelMouseDown(QWidget* sender, Qt::MouseButton button,
                                         Qt::KeyboardModifiers shift, int x, int y) {
  if (!IsPanel(sender)) return;
  if (QWidget* window = PanelWindow(sender))
    SendToWindow(window, QEvent::MouseButtonPress, button, button, shift, x, y);
}

void TtovThemeController::PanelMouseMove(QWidget* sender, Qt::KeyboardModifiers shift, int x,
                                         int y) {
  if (!IsPanel(sender)) return;
  if (QWidget* window = PanelWindow(sender)) {
    SendToWindow(window, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, shift, x, y);
  }
}

void TtovThemeController::PanelMouseUp(QWidget* sender, Qt::MouseButton button,
                                       Qt::KeyboardModifiers shift, int x, int y) {
  if (!IsPanel(sender)) return;
  if (QWidget* window = PanelWindow(sender)) {
    SendToWindow(window, QEvent::MouseButtonRelease, button, Qt::NoButton, shift, x, y);
  }
}

bool TtovThemeController::PanelPaint(QWidget* sender) {
  const TtovThemeStyle style = ControlStyle(sender);
  QWidget* window = PanelWindow(sender);
  if (style.Transparent && window) {
    // The panel shows the part of the window's picture that lies under it.
    const int f = FindForm(window);
    if (f < 0 || FormData[std::size_t(f)].Buffer.isNull()) return false;
    QPainter painter(sender);
    painter.drawImage(QPoint(0, 0), FormData[std::size_t(f)].Buffer,
                      QRect(sender->pos(), sender->size()));
    return true;
  }
  if (style.BackgroundKind == 0 || style.Background.isNull()) return false;
  QPainter painter(sender);
  painter.drawImage(sender->rect(), style.Background);
  return true;
}

bool TtovThemeController::ToolBarPaint(QWidget* sender) {
  if (!qobject_cast<QToolBar*>(sender)) return false;
  const TtovThemeStyle style = ControlStyle(sender);
  if (style.BackgroundKind == 0 || style.Background.isNull()) return false;
  QPainter painter(sender);
  painter.drawImage(sender->rect(), style.Background);
  return true;
}

// Each tool button shows the background stretched over itself and its image in the middle.
bool TtovThemeController::ToolButtonPaint(QWidget* button) {
  auto* toolButton = qobject_cast<QToolButton*>(button);
  auto* bar = qobject_cast<QToolBar*>(button->parentWidget());
  if (!toolButton || !bar) return false;
  const TtovThemeStyle style = ControlStyle(bar);
  if (style.BackgroundKind == 0 || style.Background.isNull()) return false;
  QPainter painter(button);
  painter.drawImage(button->rect(), style.Background);
  const QIcon icon = toolButton->icon();
  if (!icon.isNull()) {
    const QPixmap image =
        icon.pixmap(bar->iconSize(), button->devicePixelRatio(), QIcon::Normal, QIcon::Off);
    const QSize size = image.deviceIndependentSize().toSize();
    painter.drawPixmap((button->width() - size.width()) / 2, (button->height() - size.height()) / 2,
                       image);
  }
  return true;
}

void TtovThemeController::ApplyEditLook(QWidget* sender, bool focused) {
  if (!IsEdit(sender)) return;
  const TtovThemeStyle style = ControlStyle(sender);
  const QColor background = ToQColor(focused ? style.FocusedColor : style.Color);
  const QColor text = ToQColor(focused ? style.FocusedFontColor : style.FontColor);
  QPalette palette = sender->palette();
  for (const QPalette::ColorRole role : {QPalette::Base, QPalette::Window, QPalette::Button}) {
    palette.setColor(role, background);
  }
  for (const QPalette::ColorRole role :
       {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
    palette.setColor(role, text);
  }
  sender->setPalette(palette);
  QFont font = sender->font();
  ApplyFontStyles(font, focused ? style.FocusedFontStyle : style.FontStyle);
  sender->setFont(font);
}

void TtovThemeController::EditEnter(QWidget* sender) { ApplyEditLook(sender, true); }

void TtovThemeController::EditExit(QWidget* sender) { ApplyEditLook(sender, false); }

void TtovThemeController::CloseButtonClick(QWidget* sender) {
  if (!qobject_cast<TtovSpeedButton*>(sender)) return;
  if (QWidget* window = sender->window(); window && window != sender) window->close();
}

}  // namespace fexo
