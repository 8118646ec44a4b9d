// The converter window driven by the autopilot's steps, as a user would drive it, so whole starts
// of the program can be tested from outside with faults of their own making.
#pragma once

#include <QStringList>
#include <functional>

namespace fexo {

class Tfrm_MainForm;

// Carries out the steps one after another once the event loop runs, then closes the window:
//   grab=<file.png>     saves a picture of the window
//   wait=<ms>           lets the window go on alone for that long (hand-offs, repaints)
//   <control>=<text>    types the text into an edit, or picks the first format whose name holds it
//   <control>           clicks the control; after Convert! the next step waits for the run's end
//   key=<keys>          types the keys ("Tab", "Shift+Tab", "Space", "Return", "Delete") into the
//                       control that has the focus; a run they start goes on while the next
//                       steps are carried out (Stop it with btn_Do), and to its end before the
//                       window closes
//   close               asks the window to close
// While the window has a dialog open over itself (btn_Options opens the Options dialog), the
// steps go to the dialog: its controls (ed_Quality=90, lbl_ckb_KeepDates, btn_OK), its keys and
// its picture.
// Each step is told on stderr. `finished` gets the exit code the program ends with: 0, or 1 when
// a step named no control or the last run left files it could not read or write.
void StartConverterAutopilot(Tfrm_MainForm& window, const QStringList& steps,
                             std::function<void(int)> finished);

}  // namespace fexo
