// The single-instance hand-off of the main window: a start with a file hands it to the receiving
// instance and ends, or becomes the receiving instance.
#include <QString>
#include <filesystem>

#include "converter/HandedPath.h"
#include "converter/MainFeXo.h"
#include "handoff/HandOffChannel.h"
#include "platform/Path.h"
#include "platform/Text.h"

namespace fexo {

namespace {

// Discovery key and caption of the receiving instance.
const QString kReceiverCaption =
    QString::fromLatin1(HandOffChannel::kIdentifier.data(), HandOffChannel::kIdentifier.size());

// The path as this start means it: a relative one names a file in the folder the start was made
// from, which the receiving window (in its own folder) cannot know, and which must not become a
// file without a folder, written to the root. Without a readable working folder it stays as given.
std::string FromWorkingFolder(const QString& path) {
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  if (ec) return path.toStdString();
  return path::AbsoluteFrom(path.toStdString(), here.string());
}

}  // namespace

void Tfrm_MainForm::OpenCommandLineFile(const QString& argument) {
  const std::string path = FromWorkingFolder(argument);
  ipc_srv = new HandOffChannel(this);
  ipc_srv->SetMessageHandler(
      [this](const std::string& payload) { return ipc_srvMessage(payload); });
  // A receiver that does not answer in time, or refuses the path, raises HandOffError, which ends
  // this start with its reason before any window is shown.
  if (ipc_srv->HandOffOrListen(path) == HandOffChannel::Outcome::kHandedOff) {
    EndProcess(0);
    return;
  }
  setWindowTitle(kReceiverCaption);
  // This window now receives the files of later starts, so it opens even when its own file cannot
  // be queued: it says why once it is shown.
  const THandedFiles handed = CheckHandedPath(path, options_.includeSubFolders);
  if (!handed.refusal.empty()) {
    startRefusal_ = QStringLiteral("tovFeXo did not queue \"%1\": %2.")
                        .arg(QString::fromStdString(ShortenedInTheMiddle(ShownText(path), 200)),
                             QString::fromStdString(handed.refusal));
    return;
  }
  ClearQueue(Queue);
  AddHandedFiles(handed);
}

void Tfrm_MainForm::AddHandedFiles(const THandedFiles& handed) {
  for (const std::string& file : handed.files) {
    TtovFileInfo entry = CommandLineEntry(file);
    entry.TreeRoot = handed.treeRoot;
    Queue.push_back(std::move(entry));
  }
  TellLeftOutFolders(handed.leftOut);
}

std::string Tfrm_MainForm::ipc_srvMessage(const std::string& payload) {
  // Only a readable picture, or a folder's, is queued; the sender is told why anything else is
  // not, and ends with that.
  const THandedFiles handed = CheckHandedPath(payload, options_.includeSubFolders);
  if (!handed.refusal.empty()) return handed.refusal;
  AddHandedFiles(handed);
  SortAndGroupQueue();
  RefreshQueueList();
  NoteAddedEntries();
  // Where the desktop refuses to raise or activate the window, the file is queued all the same.
  if (isVisible()) {
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
  }
  return {};
}

}  // namespace fexo
