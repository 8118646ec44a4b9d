// The conversion run of the main window: the engine's run fed with the queue's entries in order,
// and what it tells shown on the GUI thread: the mark on the file in hand, the progress bar and
// caption, written entries leaving the queue, and the end-of-run report of every file that was not
// written.
#include <QComboBox>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "converter/MainFeXo.h"
#include "converter/RunSummary.h"
#include "engine/MemoryBudget.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "skin/FaceButton.h"
#include "skin/MessageBox.h"

namespace fexo {

namespace {

// What a run shows is brought up to date at most this often, in milliseconds.
constexpr qint64 kPresentMs = 40;
// Room between the caption and the Convert! button.
constexpr int kCaptionGap = 8;

// The caption "%s (%d/%d)". The name is filled in as plain text: a file called "a%1.png" shows as
// it is named.
QString ProgressCaption(const QString& name, int n, int total) {
  return QStringLiteral("%1 (%2/%3)").arg(name, QString::number(n), QString::number(total));
}

}  // namespace

// What the window knows of a run between the engine's reports.
struct Tfrm_MainForm::TRunState {
  int total = 0;  // the bar's maximum: the entries at the start and those added since
  int n = 0;      // entries handled
  std::uint64_t newestSeen = 0;
  std::uint64_t current = 0;   // the entry the caption names
  std::string currentCaption;  // its file name (none for a folder's header)
  int currentN = 0;            // its place in the caption's count
  std::unordered_set<std::uint64_t> handled;
  // Entries handed to the engine that it has not told of yet.
  std::unordered_set<std::uint64_t> submitted;
  // What the engine told, until the window's turn reaches the entry.
  std::unordered_map<std::uint64_t, FileOutcome> told;
  TRunSummary summary;
  // Stop was pressed (or Clear emptied the queue): nothing more is handed to the engine, and the
  // run ends once what it holds is told.
  bool stopping = false;
  bool cleared = false;
  bool presentScheduled = false;
  QElapsedTimer sincePresent;
  // What the engine's threads told since the GUI thread last looked; one queued call takes all.
  std::mutex inboxMutex;
  std::vector<FileOutcome> inbox;
  // Last: it goes first, so no thread tells anything once the rest is gone.
  std::unique_ptr<TConversionRun> engine;
};

void Tfrm_MainForm::TRunStateDeleter::operator()(TRunState* state) const {
  std::default_delete<TRunState>()(state);
}

void Tfrm_MainForm::btn_DoClick() {
  if (run_) {
    StopRun();
    return;
  }
  const TConversionSettings settings = CurrentSettings();
  if (const auto fault = CheckSettings(settings)) {
    ShowMessage(
        {TMessageKind::Error, QStringLiteral("Error"), QString::fromStdString(fault->message)});
    return;
  }
  if (!OutputFolderReady(settings)) return;
  run_.reset(new TRunState());
  run_->sincePresent.start();
  CanClose = false;
  UpdateDoButton();
  if (!budget_) budget_ = std::make_unique<MemoryBudget>(DefaultMemoryBudgetBytes());
  TRunOptions options;
  options.workers = unsigned(std::max(1, QThread::idealThreadCount()));
  options.budget = budget_.get();
  options.load = load_;
  // Both reports reach the GUI thread as queued calls, files told in a burst in one call; a call
  // that comes after the window is gone is dropped.
  TRunState* state = run_.get();
  run_->engine = std::make_unique<TConversionRun>(
      options,
      [this, state](const FileOutcome& outcome) {
        bool first = false;
        {
          std::lock_guard lock(state->inboxMutex);
          first = state->inbox.empty();
          state->inbox.push_back(outcome);
        }
        if (first)
          QMetaObject::invokeMethod(
              this, [this] { TakeTold(); }, Qt::QueuedConnection);
      },
      [this] {
        QMetaObject::invokeMethod(
            this, [this] { PumpRun(); }, Qt::QueuedConnection);
      });
  run_->total = static_cast<int>(Queue.size());
  for (const TtovFileInfo& entry : Queue) {
    if (!entry.IsHeader) run_->engine->ExpectSource(entry.FilePath);
    run_->newestSeen = std::max(run_->newestSeen, entry.Id);
  }
  pbar->setRange(0, run_->total);
  pbar->setValue(0);
  SetProgressCaption(std::string(), 0, run_->total);
  SubmitAhead();
  PresentRun();
}

bool Tfrm_MainForm::OutputFolderReady(const TConversionSettings& settings) {
  if (settings.place != TOutputPlace::Folder) return true;
  namespace fs = std::filesystem;
  const std::string& folder = settings.outputFolder;
  const QString shown = QStringLiteral("\"%1\"").arg(QString::fromStdString(ShownText(folder)));
  std::error_code error;
  const fs::file_status status = fs::status(folder, error);
  if (fs::is_directory(status)) return true;
  QString problem;
  if (fs::exists(status)) {
    problem = QStringLiteral("The output folder %1 is a file, not a folder.").arg(shown);
  } else if (error && error != std::errc::no_such_file_or_directory) {
    problem = QStringLiteral("The output folder %1 cannot be used: %2")
                  .arg(shown, QString::fromStdString(error.message()));
  } else {
    // Every file would fail for the same reason: better to ask once, before the run.
    const TMessage question{
        TMessageKind::Warning, QStringLiteral("Output folder"),
        QStringLiteral("The output folder %1 does not exist.\nCreate it, with the folders it "
                       "needs above it, and convert?")
            .arg(shown),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes};
    if (ShowMessage(question) != QMessageBox::Yes) return false;
    fs::create_directories(folder, error);
    if (!error) return true;
    problem = QStringLiteral("The output folder %1 could not be created: %2")
                  .arg(shown, QString::fromStdString(error.message()));
  }
  ShowMessage({TMessageKind::Error, QStringLiteral("Error"), problem});
  return false;
}

void Tfrm_MainForm::SetProgressCaption(const std::string& name, int n, int total) {
  // A long name is shortened in its middle, so the counts always show.
  const QString counts = ProgressCaption(QString(), n, total);
  const QFontMetrics metrics(lbl_Progress->font());
  const int room =
      btn_Do->x() - kCaptionGap - lbl_Progress->x() - metrics.horizontalAdvance(counts);
  const QString shown =
      metrics.elidedText(QString::fromStdString(name), Qt::ElideMiddle, std::max(0, room));
  lbl_Progress->setText(ProgressCaption(shown, n, total));
  lbl_Progress->adjustSize();
}

void Tfrm_MainForm::SubmitEntry(std::size_t index, std::optional<std::uint64_t> before) {
  const TtovFileInfo& entry = Queue[index];
  // The options are read when a file's work starts: changes during a run apply to the files
  // whose work starts after them.
  TConversionJob job;
  job.id = entry.Id;
  job.source = entry.FilePath;
  job.sourceFolder = entry.FolderPath;
  job.treeRoot = entry.TreeRoot;
  job.settings = CurrentSettings();
  job.expected = true;  // announced when the run started or the entry was added
  run_->submitted.insert(entry.Id);
  run_->engine->Add(std::move(job), before);
}

void Tfrm_MainForm::TakeTold() {
  if (!run_) return;
  std::vector<FileOutcome> told;
  {
    std::lock_guard lock(run_->inboxMutex);
    told.swap(run_->inbox);
  }
  for (FileOutcome& outcome : told) {
    // Work of an entry removed meanwhile is dropped here.
    if (run_->submitted.erase(outcome.id)) run_->told.emplace(outcome.id, std::move(outcome));
  }
  PumpRun();
}

void Tfrm_MainForm::PumpRun() {
  if (!run_) return;
  SubmitAhead();
  if (run_->presentScheduled) return;
  // What the run shows follows at most once a slice: many small files would otherwise repaint
  // the window once each.
  run_->presentScheduled = true;
  const qint64 wait = std::max<qint64>(0, kPresentMs - run_->sincePresent.elapsed());
  QTimer::singleShot(int(wait), this, [this] {
    if (run_) PresentRun();
  });
}

void Tfrm_MainForm::SubmitAhead() {
  if (run_->stopping) return;
  // The entries after the told ones, in queue order: as many again as the engine works on
  // ahead, so that a worker finds its next file there without waiting for this thread.
  const std::size_t lookAhead = 2 * run_->engine->LookAhead();
  std::vector<std::size_t> ahead;
  for (std::size_t i = 0; i < Queue.size() && ahead.size() < lookAhead; ++i) {
    const TtovFileInfo& entry = Queue[i];
    if (entry.IsHeader || run_->handled.count(entry.Id) || run_->told.count(entry.Id)) continue;
    ahead.push_back(i);
  }
  // An entry sorted in before files already handed over takes its turn before them: each new
  // one goes before the next one handed over earlier.
  std::vector<std::optional<std::uint64_t>> before(ahead.size());
  for (std::size_t k = ahead.size(); k-- > 1;) {
    const std::uint64_t next = Queue[ahead[k]].Id;
    before[k - 1] = run_->submitted.count(next) ? std::optional(next) : before[k];
  }
  for (std::size_t k = 0; k < ahead.size(); ++k) {
    if (!run_->submitted.count(Queue[ahead[k]].Id)) SubmitEntry(ahead[k], before[k]);
  }
}

void Tfrm_MainForm::PresentRun() {
  run_->presentScheduled = false;
  run_->sincePresent.restart();
  // Written entries leave the queue together after the pass, and the caption, the bar and the
  // list are brought up to date once: a pass over many small files repaints the window once.
  std::unordered_set<std::uint64_t> written;
  const int nBefore = run_->n;
  const std::uint64_t currentBefore = run_->current;
  const std::uint64_t markedBefore = currentId_;
  bool over = false;
  std::size_t from = 0;  // the entries before it are handled (they stay so during the pass)
  for (;;) {
    // The first entry not handled yet has the turn; once the run stops, only those the engine
    // still holds or told of.
    int head = -1;
    for (std::size_t i = from; i < Queue.size() && head < 0; ++i) {
      const TtovFileInfo& entry = Queue[i];
      if (run_->handled.count(entry.Id)) continue;
      if (run_->stopping &&
          (entry.IsHeader || (!run_->submitted.count(entry.Id) && !run_->told.count(entry.Id)))) {
        continue;
      }
      head = static_cast<int>(i);
    }
    if (head < 0) {
      // Over once the engine has let go of everything, work of removed entries included.
      over = run_->engine->Idle();
      break;
    }
    from = static_cast<std::size_t>(head);
    const TtovFileInfo& entry = Queue[from];
    if (run_->current != entry.Id) {
      run_->current = entry.Id;
      run_->currentCaption = entry.IsHeader ? std::string() : path::FileName(entry.FilePath);
      run_->currentN = run_->n + 1;
      // The file in hand gets its own mark; the selection stays the user's.
      if (!entry.IsHeader) currentId_ = entry.Id;
    }
    if (entry.IsHeader) {
      run_->handled.insert(entry.Id);
    } else {
      auto told = run_->told.extract(entry.Id);
      if (told.empty()) break;  // the engine tells when its turn has come
      if (FinishEntry(told.mapped())) written.insert(entry.Id);
      run_->handled.insert(entry.Id);
    }
    ++run_->n;
  }
  if (!written.empty()) {
    // Taking entries out of a sorted, grouped queue leaves it so (headers stay until the
    // clean-up), so no sort is needed; the user's selection stays on its entry.
    const auto gone = std::remove_if(Queue.begin(), Queue.end(), [&](TtovFileInfo& entry) {
      if (!written.count(entry.Id)) return false;
      DestroyRow(entry);
      return true;
    });
    Queue.erase(gone, Queue.end());
    for (const std::uint64_t id : written) run_->handled.erase(id);
  }
  pbar->setValue(std::min(pbar->value() + (run_->n - nBefore), pbar->maximum()));
  if (run_->current != currentBefore) {
    SetProgressCaption(run_->currentCaption, run_->currentN, run_->total);
  }
  // Refreshing the list gives the rows on show their looks; otherwise only the mark moved.
  if (!written.empty()) {
    RefreshQueueList();
  } else if (currentId_ != markedBefore) {
    UpdateRowLooks();
  }
  if (over) EndRun();
}

bool Tfrm_MainForm::FinishEntry(const FileOutcome& outcome) {
  run_->summary.Add(outcome);
  // A file whose new file exists and was left as it was is done with, as a converted one is.
  return outcome.Written() || outcome.status == TFileStatus::Existing;
}

void Tfrm_MainForm::EndRun() {
  const std::unique_ptr<TRunState, TRunStateDeleter> finished = std::move(run_);
  finished->engine.reset();
  currentId_ = 0;
  RemoveEmptyHeaders();
  CanClose = true;
  RefreshQueueList();
  lastRunFailed_ = finished->summary.Report().Failed();
  TRunEnd end;
  end.stopped = finished->stopping;
  end.cleared = finished->cleared;
  for (const TtovFileInfo& entry : Queue) end.staying += entry.IsHeader ? 0 : 1;
  if (const std::optional<TMessage> message = finished->summary.Message(end)) {
    ShowMessage(*message);
  }
  emit RunFinished();
}

void Tfrm_MainForm::StopRun() {
  if (!run_ || run_->stopping) return;
  run_->stopping = true;
  // The file in hand is the one whose turn it is: it is finished. Those handed over after it
  // leave the engine, but one whose turn has come meanwhile is told as usual.
  std::optional<std::uint64_t> inHand;
  for (const TtovFileInfo& entry : Queue) {
    if (entry.IsHeader || run_->handled.count(entry.Id)) continue;
    inHand = entry.Id;
    break;
  }
  std::vector<std::uint64_t> ahead;
  for (const std::uint64_t id : run_->submitted) {
    if (id != inHand) ahead.push_back(id);
  }
  for (const std::uint64_t id : ahead) run_->submitted.erase(id);
  for (const std::uint64_t id : run_->engine->Remove(ahead)) run_->submitted.insert(id);
  // The sources of the entries never handed over will not be read in this run.
  for (const TtovFileInfo& entry : Queue) {
    if (!entry.IsHeader && !run_->handled.count(entry.Id) && !run_->submitted.count(entry.Id) &&
        !run_->told.count(entry.Id) &&
        std::find(ahead.begin(), ahead.end(), entry.Id) == ahead.end()) {
      run_->engine->ForgetSource(entry.FilePath);
    }
  }
  UpdateDoButton();
  QMetaObject::invokeMethod(
      this, [this] { PumpRun(); }, Qt::QueuedConnection);
}

void Tfrm_MainForm::UpdateDoButton() {
  if (convertFace_.isNull()) return;  // before the first show
  const bool stopping = run_ && run_->stopping;
  const QImage& face = !run_ ? convertFace_ : stopping ? stoppingFace_ : stopFace_;
  if (btn_Do->Face() != face) btn_Do->SetFace(face);
  btn_Do->setToolTip(run_ ? QStringLiteral("Stop after the file being converted")
                          : QStringLiteral("Convert all files from queue"));
  btn_Do->setEnabled(run_ ? !stopping : !Queue.empty());
}

void Tfrm_MainForm::ForgetEntries(const std::vector<const TtovFileInfo*>& entries, bool clear) {
  if (!run_) return;
  if (clear) {
    run_->stopping = true;
    run_->cleared = true;
  }
  std::vector<std::uint64_t> handedOver;
  for (const TtovFileInfo* entry : entries) {
    if (entry->IsHeader || run_->handled.count(entry->Id)) continue;
    if (run_->submitted.erase(entry->Id)) {
      handedOver.push_back(entry->Id);
    } else if (!run_->told.erase(entry->Id)) {
      run_->engine->ForgetSource(entry->FilePath);  // never handed over
    }
  }
  // Work not placed yet is dropped with its temporary file, running work when it reports. Work
  // placed meanwhile is told as usual and dropped when it arrives.
  for (const std::uint64_t id : run_->engine->Remove(handedOver)) run_->submitted.insert(id);
  QMetaObject::invokeMethod(
      this, [this] { PumpRun(); }, Qt::QueuedConnection);
}

void Tfrm_MainForm::NoteAddedEntries() {
  // Entries added after Stop wait in the queue for the next run.
  if (!run_ || run_->stopping) return;
  std::uint64_t newest = run_->newestSeen;
  for (const TtovFileInfo& entry : Queue) {
    if (entry.Id <= run_->newestSeen) continue;
    newest = std::max(newest, entry.Id);
    ++run_->total;
    if (!entry.IsHeader) run_->engine->ExpectSource(entry.FilePath);
  }
  run_->newestSeen = newest;
  pbar->setMaximum(run_->total);
  run_->current = 0;  // the caption shows the new total
  QMetaObject::invokeMethod(
      this, [this] { PumpRun(); }, Qt::QueuedConnection);
}

}  // namespace fexo
