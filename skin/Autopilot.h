// The autopilot: windows driven by steps from the environment instead of a person, for
// whole-process tests, scripted installs and the README's screenshots.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace fexo {

// The autopilot is on when the environment variable FEXO_AUTOPILOT is set (even empty). Message
// boxes then answer themselves (skin/MessageBox.h), and each window, once shown, carries out the
// steps of FEXO_AUTOPILOT, separated by ';': the setup wizard clicks the controls named
// (btn_Step2, btn_Continue, lbl_ckb_DesktopShortcut, ...), types "ed_InstallPath=<text>" and
// closes on "close" or after the last step, so the program always ends; the converter window says
// so on stderr, carries out its steps (converter/ConverterAutopilot.h) and closes.
bool AutopilotActive();

// The steps of FEXO_AUTOPILOT, trimmed, without empty ones.
QStringList AutopilotSteps();

// An autopilot step "grab=<file.png>" saves a picture of the window, cut to its shape. False when
// the step is no such step.
bool AutopilotGrab(QWidget* window, const QString& step);

// A line for stderr under the autopilot: "tovFeXo <what>".
void AutopilotReport(const QString& what);

}  // namespace fexo
