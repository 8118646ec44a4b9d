// Steps of the autopilot on the converter window.
#include "converter/ConverterAutopilot.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>
#include <memory>

#include "converter/MainFeXo.h"
#include "skin/Autopilot.h"

namespace fexo {

namespace {

// A press and a release at the middle of the control, delivered as the window system would.
void Click(QWidget* control) {
  if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    button->click();
    return;
  }
  const QPointF local(control->width() / 2.0, control->height() / 2.0);
  const QPointF global = control->mapToGlobal(local);
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(control, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(control, &release);
}

// A press and a release of the keys, as typed into the window: to the control that has (or would
// have) the focus. False when the text names no key.
bool Type(QWidget& window, const QString& keys) {
  const QKeySequence sequence = QKeySequence::fromString(keys);
  if (sequence.isEmpty() || sequence[0].key() == Qt::Key_unknown) return false;
  const QKeyCombination combination = sequence[0];
  QWidget* target = window.focusWidget() ? window.focusWidget() : &window;
  const QString text = combination.key() == Qt::Key_Space ? QStringLiteral(" ") : QString();
  QKeyEvent press(QEvent::KeyPress, combination.key(), combination.keyboardModifiers(), text);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, combination.key(), combination.keyboardModifiers(), text);
  QApplication::sendEvent(target, &release);
  return true;
}

// Puts the text into an edit or picks the matching choice; false when the control takes no text.
bool Enter(QWidget* control, const QString& text) {
  if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    edit->setText(text);
    return true;
  }
  if (auto* choices = qobject_cast<QComboBox*>(control)) {
    const int index = choices->findText(text, Qt::MatchContains);
    if (index < 0) return false;
    choices->setCurrentIndex(index);
    return true;
  }
  return false;
}

// Where the steps go: a dialog the window has open over itself (Options...), else the window.
QWidget& Front(QWidget& window) {
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal || !modal->isVisible()) return window;
  for (QWidget* owner = modal->parentWidget(); owner; owner = owner->parentWidget()) {
    if (owner == &window) return *modal;
  }
  return window;
}

class Autopilot {
 public:
  Autopilot(Tfrm_MainForm& window, QStringList steps, std::function<void(int)> finished)
      : window_(window), steps_(std::move(steps)), finished_(std::move(finished)) {}

  // Runs the steps from `next` on; the object lives until the last one is done.
  static void Next(const std::shared_ptr<Autopilot>& self) {
    Autopilot& a = *self;
    if (a.next_ >= a.steps_.size()) {
      // A run started by a key goes on to its end before the window closes.
      if (a.window_.Running()) {
        QObject::connect(
            &a.window_, &Tfrm_MainForm::RunFinished, &a.window_, [self] { Next(self); },
            Qt::SingleShotConnection);
        return;
      }
      a.finished_(a.failed_ || a.window_.LastRunFailed() ? 1 : 0);
      a.window_.close();
      return;
    }
    const QString step = a.steps_[a.next_++].trimmed();
    auto later = [self](int ms) { QTimer::singleShot(ms, &self->window_, [self] { Next(self); }); };
    QWidget& front = Front(a.window_);
    if (step.isEmpty() || AutopilotGrab(&front, step)) return later(0);
    AutopilotReport(QStringLiteral("autopilot: %1").arg(step));
    if (step == QStringLiteral("close")) {
      a.window_.close();
      return later(0);
    }
    if (step.startsWith(QStringLiteral("wait="))) return later(step.mid(5).toInt());
    if (step.startsWith(QStringLiteral("key="))) {
      if (!Type(front, step.mid(4))) {
        AutopilotReport(QStringLiteral("autopilot: no key is named in \"%1\"").arg(step));
        a.failed_ = true;
      } else if (const QWidget* focus = QApplication::focusWidget()) {
        AutopilotReport(QStringLiteral("autopilot: the focus is on %1").arg(focus->objectName()));
      }
      return later(0);
    }
    const qsizetype equals = step.indexOf(QLatin1Char('='));
    const QString name = equals < 0 ? step : step.left(equals);
    QWidget* control = front.findChild<QWidget*>(name);
    if (!control || (equals >= 0 && !Enter(control, step.mid(equals + 1)))) {
      AutopilotReport(QStringLiteral("autopilot: no control takes the step \"%1\"").arg(step));
      a.failed_ = true;
      return later(0);
    }
    if (equals >= 0) return later(0);
    Click(control);
    if (!a.window_.Running()) return later(0);
    // Convert! started a run: the next step comes after its end (and its message).
    QObject::connect(
        &a.window_, &Tfrm_MainForm::RunFinished, &a.window_, [later] { later(0); },
        Qt::SingleShotConnection);
  }

 private:
  Tfrm_MainForm& window_;
  QStringList steps_;
  qsizetype next_ = 0;
  bool failed_ = false;
  std::function<void(int)> finished_;
};

}  // namespace

void StartConverterAutopilot(Tfrm_MainForm& window, const QStringList& steps,
                             std::function<void(int)> finished) {
  auto autopilot = std::make_shared<Autopilot>(window, steps, std::move(finished));
  // The keys go where a user's would: to the window in front, whose controls show the focus.
  window.activateWindow();
  QTimer::singleShot(0, &window, [autopilot] { Autopilot::Next(autopilot); });
}

}  // namespace fexo
