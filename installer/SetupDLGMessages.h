// The program's message boxes, and the autopilot that answers them and drives the setup wizard
// without a person (for whole-process tests and scripted installs).
#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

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

// Whoever shows the messages. The built-in presenter shows a QMessageBox, or under the autopilot
// writes the message to stderr and answers it. Tests put their own; an empty presenter brings
// back the built-in one. Returns the previous presenter.
using TMessagePresenter = std::function<QMessageBox::StandardButton(const TMessage&)>;
TMessagePresenter SetMessagePresenter(TMessagePresenter presenter);

// The autopilot is on when the environment variable FEXO_AUTOPILOT is set (even empty):
//  - message boxes are not shown: each is written to stderr as one line
//      tovFeXo message (<information|warning|error>) "<caption>": <text>
//    and answered with the button that FEXO_AUTOPILOT_ANSWER names (Yes, No, OK) when the box
//    has it, otherwise with its default button;
//  - the setup wizard, once shown, carries out the steps of FEXO_AUTOPILOT, separated by ';':
//    a control name clicks it (btn_Step2, btn_Continue, lbl_ckb_DesktopShortcut, ...),
//    "ed_InstallPath=<text>" types the folder, "close" asks the window to close; after the last
//    step it asks the window to close, so the program always ends;
//  - the converter window, once open, says so on stderr, carries out the steps (see
//    converter/ConverterAutopilot.h) and closes.
bool AutopilotActive();
QStringList AutopilotSteps();

// An autopilot step "grab=<file.png>" saves a picture of the window, cut to its shape (the
// README's screenshots are made this way). False when the step is no such step.
bool AutopilotGrab(QWidget* window, const QString& step);

// A line for stderr under the autopilot: "tovFeXo <what>".
void AutopilotReport(const QString& what);

}  // namespace fexo
