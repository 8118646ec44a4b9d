// The program's message boxes, and the autopilot that answers them and drives the setup wizard.
#include "installer/SetupDLGMessages.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QWidget>
#include <cstdio>

namespace fexo {

namespace {

// Gives the word used in the stderr line. Information, and any value outside the enum, falls
// through to "information".
const char* KindName(TMessageKind kind) {
  switch (kind) {
    case TMessageKind::Warning:
      return "warning";
    case TMessageKind::Error:
      return "error";
    case TMessageKind::Information:
      break;
  }
  return "information";
}

QMessageBox::Icon KindIcon(TMessageKind kind) {
  switch (kind) {
    case TMessageKind::Warning:
      return QMessageBox::Warning;
    case TMessageKind::Error:
      return QMessageBox::Critical;
    case TMessageKind::Information:
      break;
  }
  return QMessageBox::Information;
}

QMessageBox::StandardButton AutopilotAnswer(const TMessage& message) {
  // The message is reported before the answer is chosen, so every message the autopilot answers
  // appears on stderr.
  AutopilotReport(QStringLiteral("message (%1) \"%2\": %3")
                      .arg(QLatin1String(KindName(message.Kind)), message.Caption, message.Text));
  // The value is trimmed and lowercased, so " Yes" and "OK" both match.
  const QString wanted = qEnvironmentVariable("FEXO_AUTOPILOT_ANSWER").trimmed().toLower();
  const std::pair<const char*, QMessageBox::StandardButton> names[] = {
      {"yes", QMessageBox::Yes}, {"no", QMessageBox::No}, {"ok", QMessageBox::Ok}};
  for (const auto& [name, button] : names) {
    // A named button the box lacks is skipped: "yes" on an OK-only box, an unset variable or an
    // unknown word all end with DefaultButton.
    if (wanted == QLatin1String(name) && message.Buttons.testFlag(button)) return button;
  }
  return message.DefaultButton;
}

QMessageBox::StandardButton BuiltInPresenter(const TMessage& message) {
  // Under the autopilot no QMessageBox is created at all.
  if (AutopilotActive()) return AutopilotAnswer(message);
  QMessageBox box(KindIcon(message.Kind), message.Caption, message.Text, message.Buttons);
  box.setDefaultButton(message.DefaultButton);
  if (!message.Details.isEmpty()) box.setDetailedText(message.Details);
  box.exec();
  const QMessageBox::StandardButton pressed = box.standardButton(box.clickedButton());
  // A box closed without a standard button (for example with Escape or the window's close button)
  // gives NoButton, which is turned into the default button.
  return pressed == QMessageBox::NoButton ? message.DefaultButton : pressed;
}

TMessagePresenter& Presenter() {
  // The presenter is created empty on first use and stays empty until SetMessagePresenter stores
  // one; an empty presenter selects the built-in one.
  static TMessagePresenter presenter;
  return presenter;
}

}  // namespace

QMessageBox::StandardButton ShowMessage(const TMessage& message) {
  const TMessagePresenter& presenter = Presenter();
  // An empty std::function tests false, so setting an empty presenter brings back
  // BuiltInPresenter.
  return presenter ? presenter(message) : BuiltInPresenter(message);
}

TMessagePresenter SetMessagePresenter(TMessagePresenter presenter) {
  // The old presenter is handed back so that a caller can restore it later by passing it in again.
  TMessagePresenter previous = std::move(Presenter());
  Presenter() = std::move(presenter);
  return previous;
}

// Only presence counts, so an empty FEXO_AUTOPILOT turns the autopilot on with no steps.
bool AutopilotActive() { return qEnvironmentVariableIsSet("FEXO_AUTOPILOT"); }

QStringList AutopilotSteps() {
  QStringList steps;
  // Steps are split on ';', then trimmed, and blank ones dropped: "a;; b ;" gives "a" and "b".
  for (const QString& step : qEnvironmentVariable("FEXO_AUTOPILOT").split(QLatin1Char(';'))) {
    if (!step.trimmed().isEmpty()) steps << step.trimmed();
  }
  return steps;
}

bool AutopilotGrab(QWidget* window, const QString& step) {
  const QString key = QStringLiteral("grab=");
  // False tells the caller that the step is of another kind.
  if (!step.startsWith(key)) return false;
  const QPixmap picture = window->grab();
  // The window is drawn onto a transparent ARGB canvas clipped to its mask, so pixels outside a
  // shaped window stay transparent in the PNG. With no mask, the whole window is kept.
  QImage shaped(picture.size(), QImage::Format_ARGB32);
  shaped.fill(Qt::transparent);
  QPainter painter(&shaped);
  if (!window->mask().isEmpty()) painter.setClipRegion(window->mask());
  painter.drawPixmap(0, 0, picture);
  // The painter is ended before the image is saved.
  painter.end();
  // The file is everything after "grab=": "grab=shot.png" saves to "shot.png".
  const QString file = step.mid(key.size());
  AutopilotReport(QStringLiteral("autopilot: %1 %2")
                      .arg(shaped.save(file, "PNG") ? "saved" : "could not save", file));
  return true;
}

void AutopilotReport(const QString& what) {
  // The line is flushed at once so it reaches the reader before any later output or the end of the
  // process.
  std::fprintf(stderr, "tovFeXo %s\n", what.toLocal8Bit().constData());
  std::fflush(stderr);
}

}  // namespace fexo
