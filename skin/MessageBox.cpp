// The program's message boxes: shown modally, or answered by the autopilot.
#include "skin/MessageBox.h"

#include <utility>

#include "skin/Autopilot.h"

namespace fexo {

namespace {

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
  AutopilotReport(QStringLiteral("message (%1) \"%2\": %3")
                      .arg(QLatin1String(KindName(message.Kind)), message.Caption, message.Text));
  const QString wanted = qEnvironmentVariable("FEXO_AUTOPILOT_ANSWER").trimmed().toLower();
  const std::pair<const char*, QMessageBox::StandardButton> names[] = {
      {"yes", QMessageBox::Yes}, {"no", QMessageBox::No}, {"ok", QMessageBox::Ok}};
  for (const auto& [name, button] : names) {
    if (wanted == QLatin1String(name) && message.Buttons.testFlag(button)) return button;
  }
  return message.DefaultButton;
}

QMessageBox::StandardButton BuiltInPresenter(const TMessage& message) {
  if (AutopilotActive()) return AutopilotAnswer(message);
  QMessageBox box(KindIcon(message.Kind), message.Caption, message.Text, message.Buttons);
  box.setDefaultButton(message.DefaultButton);
  if (!message.Details.isEmpty()) box.setDetailedText(message.Details);
  box.exec();
  const QMessageBox::StandardButton pressed = box.standardButton(box.clickedButton());
  return pressed == QMessageBox::NoButton ? message.DefaultButton : pressed;
}

TMessagePresenter& Presenter() {
  static TMessagePresenter presenter;
  return presenter;
}

}  // namespace

QMessageBox::StandardButton ShowMessage(const TMessage& message) {
  const TMessagePresenter& presenter = Presenter();
  return presenter ? presenter(message) : BuiltInPresenter(message);
}

TMessagePresenter SetMessagePresenter(TMessagePresenter presenter) {
  TMessagePresenter previous = std::move(Presenter());
  Presenter() = std::move(presenter);
  return previous;
}

}  // namespace fexo
