// The conversion run of the main window: files read and encoded on worker threads ahead of their
// turn, each named and put in place in queue order on the GUI thread, the progress bar and
// caption, and the end-of-run report of every file that was not written.
#include <QComboBox>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QThread>
#include <QTimer>
#include <unordered_map>
#include <unordered_set>

#include "converter/MainFeXo.h"
#include "engine/MemoryBudget.h"
#include "engine/OutputNaming.h"
#include "engine/TargetChoice.h"
#include "platform/Path.h"
#include "skin/FaceButton.h"
#include "skin/MessageBox.h"

namespace fexo {

namespace {

// How many lines of each kind the end-of-run message lists; all of them are in its details.
constexpr int kListedLines = 10;
// The GUI thread goes back to its event loop at least this often while it puts files in place.
constexpr qint64 kSliceMs = 15;
// Room between the caption and the Convert! button.
constexpr int kCaptionGap = 8;

// The caption "%s (%d/%d)". The name is filled in as plain text: a file called "a%1.png" shows as
// it is named.
QString ProgressCaption(const QString& name, int n, int total) {
  return QStringLiteral("%1 (%2/%3)").arg(name, QString::number(n), QString::number(total));
}

bool LeavesFolder(const QString& part) { return part.contains(QLatin1Char('/')); }

// One group of the end-of-run message: a heading and up to kListedLines lines.
void AddGroup(const std::vector<std::string>& lines, const QString& one, const QString& many,
              QString& text, QString& details) {
  if (lines.empty()) return;
  const int count = static_cast<int>(lines.size());
  const QString heading = count == 1 ? one : many.arg(count);
  if (!text.isEmpty()) text += QStringLiteral("\n\n");
  text += heading;
  details += heading + QStringLiteral("\n");
  for (int i = 0; i < count; ++i) {
    const QString line = QString::fromStdString(lines[static_cast<std::size_t>(i)]);
    if (i < kListedLines) text += QStringLiteral("\n") + line;
    details += line + QStringLiteral("\n");
  }
  if (count > kListedLines) {
    text += QStringLiteral("\n... and %1 more (see the details).").arg(count - kListedLines);
  }
}

}  // namespace

// What a run knows between two visits of the GUI thread.
struct Tfrm_MainForm::TRunState {
  // The options a file's work started with, and that work once it is done.
  struct Work {
    std::string folder;
    std::string name;
    bool overwrite = false;
    bool done = false;
    TEncodedFile result;
  };
  int total = 0;  // the bar's maximum: the entries at the start and those added since
  int n = 0;      // entries handled
  std::uint64_t newestSeen = 0;
  std::uint64_t current = 0;  // the entry the caption names
  std::unordered_set<std::uint64_t> handled;
  std::unordered_map<std::uint64_t, Work> work;
  // Work handed to the workers that has not reported yet; the run is over only when none is left,
  // so the work of a removed entry has been discarded, its temporary file removed, by then.
  std::unordered_set<std::uint64_t> inFlight;
  TRunNames names;
  std::vector<std::string> unreadable;
  std::vector<std::string> unwritable;
  std::vector<std::string> renamed;
  std::vector<std::string> noted;  // written without part of what the source held
  bool pumpScheduled = false;
};

void Tfrm_MainForm::TRunStateDeleter::operator()(TRunState* state) const {
  std::default_delete<TRunState>()(state);
}

void Tfrm_MainForm::SetPictureLoader(TLoadPicture load) {
  load_ = std::move(load);
  encoder_.reset();  // the next run starts workers with this reader
}

bool Tfrm_MainForm::CheckNameParts() {
  if (!LeavesFolder(ed_Prefix->text()) && !LeavesFolder(ed_Sufix->text())) return true;
  ShowMessage({TMessageKind::Error, QStringLiteral("Error"),
               QStringLiteral("The prefix and the suffix must not contain \"/\": the new files "
                              "would leave their folder.")});
  return false;
}

void Tfrm_MainForm::btn_DoClick() {
  // The button is disabled during a run, but a refresh by a hand-off may enable it for a moment.
  if (run_) return;
  if (rb_SpecificOutputDir->isChecked() &&
      path::TrimControl(ed_OutputDir->text().toStdString()).empty()) {
    ShowMessage({TMessageKind::Error, QStringLiteral("Error"),
                 QStringLiteral("The output path is not configured!")});
    return;
  }
  if (!CheckNameParts()) return;
  run_.reset(new TRunState());
  CanClose = false;
  btn_Close->setEnabled(false);
  btn_Do->setEnabled(false);
  run_->total = static_cast<int>(Queue.size());
  for (const TtovFileInfo& entry : Queue) {
    if (!entry.IsHeader) run_->names.AddSource(entry.FilePath);
    run_->newestSeen = std::max(run_->newestSeen, entry.Id);
  }
  pbar->setRange(0, run_->total);
  pbar->setValue(0);
  SetProgressCaption(std::string(), 0, run_->total);
  if (!encoder_) {
    const unsigned workers = std::max(1, QThread::idealThreadCount());
    if (!budget_) budget_ = std::make_unique<MemoryBudget>(DefaultMemoryBudgetBytes());
    encoder_ = std::make_unique<TEncodePool>(
        workers, load_,
        [this](std::uint64_t id, TEncodedFile result) {
          auto shared = std::make_shared<TEncodedFile>(std::move(result));
          // Delivered on the GUI thread; dropped (and its temporary file removed) when the window
          // is gone first.
          QMetaObject::invokeMethod(
              this, [this, id, shared] { OnEncoded(id, std::move(*shared)); },
              Qt::QueuedConnection);
        },
        budget_.get());
  }
  PumpRun();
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

void Tfrm_MainForm::StartWork(const TtovFileInfo& entry) {
  // The options are read when a file's work starts: changes during a run apply to the files
  // whose work starts after them.
  TRunState::Work work;
  TargetFormat format = TargetFormat::Bmp;
  TargetFormatFromIndex(cb_Format->currentIndex(), &format);
  work.folder =
      rb_SameDirectory->isChecked() ? entry.FolderPath : ed_OutputDir->text().toStdString();
  work.overwrite = rb_DoOverwrite->isChecked();
  const QString prefix = ed_Prefix->text();
  const QString suffix = ed_Sufix->text();
  work.name = TargetFileName(entry.FilePath, prefix.toStdString(), suffix.toStdString(), format);
  const std::string target = PlainTarget(work.folder, work.name);
  if (LeavesFolder(prefix) || LeavesFolder(suffix)) {
    work.done = true;
    work.result.error = "Cannot write \"" + target + "\": the prefix or suffix contains \"/\"";
  } else if (rb_SpecificOutputDir->isChecked() && path::TrimControl(work.folder).empty()) {
    work.done = true;
    work.result.error = "Cannot write \"" + target + "\": the output path is not configured";
  } else {
    encoder_->Submit({entry.Id, entry.FilePath, work.folder, work.name, format});
    run_->inFlight.insert(entry.Id);
  }
  run_->work.emplace(entry.Id, std::move(work));
}

void Tfrm_MainForm::OnEncoded(std::uint64_t id, TEncodedFile result) {
  if (!run_) return;
  run_->inFlight.erase(id);
  const auto it = run_->work.find(id);
  if (it == run_->work.end()) {
    PumpRun();  // work of an entry removed meanwhile: discarded here
    return;
  }
  it->second.done = true;
  it->second.result = std::move(result);
  PumpRun();
}

void Tfrm_MainForm::SchedulePump() {
  if (!run_ || run_->pumpScheduled) return;
  run_->pumpScheduled = true;
  QTimer::singleShot(0, this, [this] {
    if (!run_) return;
    run_->pumpScheduled = false;
    PumpRun();
  });
}

void Tfrm_MainForm::PumpRun() {
  if (!run_) return;
  QElapsedTimer slice;
  slice.start();
  const std::size_t lookAhead = 2 * encoder_->Workers() + 2;
  for (;;) {
    // The first entry not handled yet has the turn; the files after it are started ahead.
    int head = -1;
    std::size_t ahead = 0;
    for (std::size_t i = 0; i < Queue.size() && ahead < lookAhead; ++i) {
      const TtovFileInfo& entry = Queue[i];
      if (run_->handled.count(entry.Id)) continue;
      if (head < 0) head = static_cast<int>(i);
      if (entry.IsHeader) continue;
      if (!run_->work.count(entry.Id)) StartWork(entry);
      ++ahead;
    }
    if (head < 0) {
      if (run_->inFlight.empty()) EndRun();
      return;
    }
    const TtovFileInfo& entry = Queue[static_cast<std::size_t>(head)];
    if (run_->current != entry.Id) {
      run_->current = entry.Id;
      SelectEntry(head);
      SetProgressCaption(entry.IsHeader ? std::string() : path::FileName(entry.FilePath),
                         run_->n + 1, run_->total);
    }
    if (!entry.IsHeader) {
      const auto it = run_->work.find(entry.Id);
      if (!it->second.done) return;  // its worker reports when it is
    }
    FinishEntry(head);
    pbar->setValue(std::min(pbar->value() + 1, pbar->maximum()));
    ++run_->n;
    if (slice.elapsed() >= kSliceMs) {
      SchedulePump();
      return;
    }
  }
}

void Tfrm_MainForm::FinishEntry(int index) {
  TtovFileInfo& entry = Queue[static_cast<std::size_t>(index)];
  if (entry.IsHeader) {
    run_->handled.insert(entry.Id);
    return;
  }
  auto node = run_->work.extract(entry.Id);
  TRunState::Work& work = node.mapped();
  bool written = false;
  if (work.result.readFailed) {
    run_->unreadable.push_back(work.result.error);
  } else if (!work.result.error.empty()) {
    run_->unwritable.push_back(work.result.error);
  } else {
    const TargetOutcome placed = PlaceTarget(work.result.file, work.folder, work.name,
                                             work.overwrite, entry.FilePath, run_->names);
    written = placed.placed;
    if (written) {
      run_->names.AddWritten(placed.target);
      if (!placed.note.empty()) run_->renamed.push_back(entry.FilePath + ": " + placed.note);
      if (!work.result.notice.empty()) {
        run_->noted.push_back(entry.FilePath + ": " + work.result.notice);
      }
    } else {
      run_->unwritable.push_back(placed.error);
    }
  }
  run_->names.SourceDone(entry.FilePath);
  if (!written) {
    run_->handled.insert(entry.Id);
    return;
  }
  // Removed as Delete removes the selected entry. Taking one entry out of a sorted, grouped queue
  // leaves it so (headers stay until the clean-up), so no sort is needed.
  SelectedIndex = index;
  RemoveEntry(Queue, index);
  RefreshQueueList();
}

void Tfrm_MainForm::EndRun() {
  const std::unique_ptr<TRunState, TRunStateDeleter> finished = std::move(run_);
  finished->work.clear();  // only work of entries that left the queue is left: discarded
  RemoveEmptyHeaders();
  RefreshQueueList();
  CanClose = true;
  btn_Close->setEnabled(true);
  lastRunFailed_ = !finished->unreadable.empty() || !finished->unwritable.empty();
  ReportRunProblems(*finished);
  emit RunFinished();
}

void Tfrm_MainForm::ReportRunProblems(const TRunState& run) {
  QString text;
  QString details;
  AddGroup(run.unreadable, QStringLiteral("1 file could not be read and stays in the queue:"),
           QStringLiteral("%1 files could not be read and stay in the queue:"), text, details);
  AddGroup(run.unwritable, QStringLiteral("1 file could not be written and stays in the queue:"),
           QStringLiteral("%1 files could not be written and stay in the queue:"), text, details);
  const bool failed = !text.isEmpty();
  AddGroup(run.renamed,
           QStringLiteral("1 file was written under an indexed name, so that no file of the run "
                          "was replaced:"),
           QStringLiteral("%1 files were written under an indexed name, so that no file of the run "
                          "was replaced:"),
           text, details);
  AddGroup(run.noted, QStringLiteral("1 file was written without part of its source:"),
           QStringLiteral("%1 files were written without part of their source:"), text, details);
  if (text.isEmpty()) return;
  const bool longList = run.unreadable.size() > kListedLines ||
                        run.unwritable.size() > kListedLines || run.renamed.size() > kListedLines ||
                        run.noted.size() > kListedLines;
  TMessage message{failed ? TMessageKind::Error : TMessageKind::Information,
                   failed ? QStringLiteral("Error") : QStringLiteral("tovFeXo"), text};
  if (longList) message.Details = details;
  ShowMessage(message);
}

void Tfrm_MainForm::ForgetEntry(const TtovFileInfo& entry) {
  if (!run_ || entry.IsHeader || run_->handled.count(entry.Id)) return;
  run_->names.SourceDone(entry.FilePath);
  if (encoder_->Cancel(entry.Id)) run_->inFlight.erase(entry.Id);
  // Finished work is dropped with its temporary file; running work is dropped when it reports.
  run_->work.erase(entry.Id);
  SchedulePump();
}

void Tfrm_MainForm::NoteAddedEntries() {
  if (!run_) return;
  std::uint64_t newest = run_->newestSeen;
  for (const TtovFileInfo& entry : Queue) {
    if (entry.Id <= run_->newestSeen) continue;
    newest = std::max(newest, entry.Id);
    ++run_->total;
    if (!entry.IsHeader) run_->names.AddSource(entry.FilePath);
  }
  run_->newestSeen = newest;
  pbar->setMaximum(run_->total);
  run_->current = 0;  // the caption shows the new total
  SchedulePump();
}

}  // namespace fexo
