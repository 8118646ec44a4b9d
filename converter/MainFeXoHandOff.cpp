// The single-instance hand-off of the main window: a start with a file hands it to the receiving
// instance and ends, or becomes the receiving instance.
#include <QString>
#include <string>
#include <vector>

#include "converter/HandedPath.h"
#include "converter/MainFeXo.h"
#include "handoff/HandOffChannel.h"
#include "platform/Text.h"

namespace fexo {

namespace {

// Discovery key and caption of the receiving instance.
const QString kReceiverCaption =
    QString::fromLatin1(HandOffChannel::kIdentifier.data(), HandOffChannel::kIdentifier.size());

// One refused path, its name shown with control characters and stray bytes visible.
std::string Refusal(const std::string& path, const std::string& why) {
  return "tovFeXo did not queue \"" + ShortenedInTheMiddle(ShownText(path), 200) + "\": " + why +
         ".";
}

// The refusals of one start, one a line; a long list ends with how many more there are.
std::string JoinedRefusals(const std::vector<std::string>& refused) {
  constexpr std::size_t kShown = 10;
  std::string out;
  for (std::size_t i = 0; i < refused.size() && i < kShown; ++i) {
    if (i > 0) out += '\n';
    out += refused[i];
  }
  if (refused.size() > kShown)
    out += "\n... and " + std::to_string(refused.size() - kShown) + " more.";
  return out;
}

}  // namespace

void Tfrm_MainForm::OpenCommandLineFiles(const std::vector<std::string>& arguments) {
  ipc_srv = new HandOffChannel(this);
  ipc_srv->SetMessageHandler(
      [this](const std::string& payload) { return ipc_srvMessage(payload); });
  // A file manager hands a whole selection to one start. Each path is checked here first, so
  // that one refused path costs no round trip and stops none of the others; the receiver checks
  // again. A receiver that does not answer in time raises HandOffError, which ends this start
  // with its reason before any window is shown.
  std::vector<std::string> refused;
  std::size_t next = 0;
  bool listening = false;
  for (; next < arguments.size() && !listening; ++next) {
    const std::string path = FromWorkingFolder(arguments[next]);
    const THandedFiles handed = CheckHandedPath(path, options_.includeSubFolders);
    if (!handed.refusal.empty()) {
      refused.push_back(Refusal(path, handed.refusal));
      continue;
    }
    if (ipc_srv->HandOffOrListen(path) == HandOffChannel::Outcome::kListening) {
      listening = true;
      ClearQueue(Queue);
      AddHandedFiles(handed);
    }
  }
  if (!listening && !refused.empty() && refused.size() == arguments.size()) {
    // Nothing went over: as for any start, the window it would have gone to says why, or this
    // window becomes the one that receives, and says why once it shows.
    try {
      listening = ipc_srv->HandOffOrListen(FromWorkingFolder(arguments.front())) ==
                  HandOffChannel::Outcome::kListening;
    } catch (const HandOffError&) {
      // Refused there as well; the reasons of this start are the ones to tell.
    }
  }
  if (!listening) {
    if (!refused.empty()) throw HandOffError(JoinedRefusals(refused));
    EndProcess(0);
    return;
  }
  setWindowTitle(kReceiverCaption);
  // This window now receives the files of later starts, so it opens even when some of its own
  // paths cannot be queued: it says why once it is shown.
  for (; next < arguments.size(); ++next) {
    const std::string path = FromWorkingFolder(arguments[next]);
    const THandedFiles handed = CheckHandedPath(path, options_.includeSubFolders);
    if (!handed.refusal.empty()) refused.push_back(Refusal(path, handed.refusal));
    AddHandedFiles(handed);
  }
  if (!refused.empty()) startRefusal_ = QString::fromStdString(JoinedRefusals(refused));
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
