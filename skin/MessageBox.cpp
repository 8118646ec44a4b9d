// The program's message boxes: shown modally in the skin, or answered by the autopilot.
#include "skin/MessageBox.h"

#include <QApplication>
#include <utility>

#include "skin/Autopilot.h"
#include "skin/MessageDialog.h"

namespace fexo {

namespace {

// Information breaks out to the final return, so any value outside the enum also reads
// "information".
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

QMessageBox::StandardButton AutopilotAnswer(const TMessage& message) {
  AutopilotReport(QStringLiteral("message (%1) \"%2\": %3")
                      .arg(QLatin1String(KindName(message.Kind)), message.Caption, message.Text));
  // Trimmed and lower-cased, so " YES " matches "yes"; e.g. "no" on a Yes|No box answers No, on an
  // OK box the default button.
  const QString wanted = qEnvironmentVariable("FEXO_AUTOPILOT_ANSWER").trimmed().toLower();
  const std::pair<const char*, QMessageBox::StandardButton> names[] = {
      {"yes", QMessageBox::Yes}, {"no", QMessageBox::No}, {"ok", QMessageBox::Ok}};
  for (const auto& [name, button] : names) {
    if (wanted == QLatin1String(name) && message.Buttons.testFlag(button)) return button;
  }
  return message.DefaultButton;
}

QMessageBox::StandardButton BuiltInPresenter(const TMessage& message) {
  // Under the autopilot no window opens and no person is waited for.
  if (AutopilotActive()) return AutopilotAnswer(message);
  // Over the window in front, so the box opens where the user looks.
  TMessageDialog box(message, QApplication::activeWindow());
  // Blocks in a nested event loop until a button, Escape or the close box ends the box.
  box.exec();
  return box.Answer();
}

// Built on first use and kept for the whole process; empty until a presenter is set.
TMessagePresenter& Presenter() {
  static TMessagePresenter presenter;
  return presenter;
}

}  // namespace

QMessageBox::StandardButton ShowMessage(const TMessage& message) {
  const TMessagePresenter& presenter = Presenter();
  // An empty presenter falls back to the built-in one.
  return presenter ? presenter(message) : BuiltInPresenter(message);
}

TMessagePresenter SetMessagePresenter(TMessagePresenter presenter) {
  // The current presenter is moved out before the new one takes its place, so the caller gets it
  // back.
  TMessagePresenter previous = std::move(Presenter());
  Presenter() = std::move(presenter);
  return previous;
}

}  // namespace fexo
