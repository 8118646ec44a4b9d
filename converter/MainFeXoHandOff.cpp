// The single-instance hand-off of the main window: a start with a file hands it to the receiving
// instance and ends, or becomes the receiving instance.
#include <QString>

#include "handoff/HandOffChannel.h"
#include "converter/MainFeXo.h"

namespace fexo {

namespace {

// Discovery key and caption of the receiving instance.
const QString kReceiverCaption =
    QString::fromLatin1(HandOffChannel::kIdentifier.data(), HandOffChannel::kIdentifier.size());

}  // namespace

void Tfrm_MainForm::OpenCommandLineFile(const QString& path) {
  ipc_srv = new HandOffChannel(this);
  ipc_srv->SetMessageHandler([this](const std::string& payload) { ipc_srvMessage(payload); });
  // A receiver that does not answer in time raises HandOffError, which ends this start before
  // any window is shown.
  if (ipc_srv->HandOffOrListen(path.toStdString()) == HandOffChannel::Outcome::kHandedOff) {
    EndProcess(0);
    return;
  }
  setWindowTitle(kReceiverCaption);
  QueueStartFile(path);
}

void Tfrm_MainForm::ipc_srvMessage(const std::string& payload) {
  Queue.push_back(CommandLineEntry(payload));
  SortAndGroupQueue();
  RefreshQueueList();
  // Where the desktop refuses to raise or activate the window, the file is queued all the same.
  if (isVisible()) {
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
  }
}

}  // namespace fexo
