// The program's message boxes, shared by every window: a box shown modally, or under the
// autopilot written to stderr and answered without a person.
#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

namespace fexo {

enum class TMessageKind { Information, Warning, Error };

struct TMessage {
  TMessageKind Kind = TMessageKind::Information;
  QString Caption;
  QString Text;
  QMessageBox::StandardButtons Buttons = QMessageBox::Ok;
  QMessageBox::StandardButton DefaultButton = QMessageBox::Ok;
  // Shown behind the box's details button when not empty (long lists).
  QString Details = QString();
};

// Shows the message modally and returns the button that closed it.
QMessageBox::StandardButton ShowMessage(const TMessage& message);

// Whoever shows the messages. The built-in presenter shows a box drawn in the skin
// (skin/MessageDialog.h), or under the autopilot (skin/Autopilot.h) writes the message to stderr
// as one line
//   tovFeXo message (<information|warning|error>) "<caption>": <text>
// and answers it with the button that FEXO_AUTOPILOT_ANSWER names (Yes, No, OK) when the box has
// it, otherwise with its default button. Tests put their own; an empty presenter brings back the
// built-in one. Returns the previous presenter.
using TMessagePresenter = std::function<QMessageBox::StandardButton(const TMessage&)>;
TMessagePresenter SetMessagePresenter(TMessagePresenter presenter);

}  // namespace fexo
