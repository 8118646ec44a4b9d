// The conversion run of the main window: every queued file converted in turn, the target names,
// the progress bar and caption, and the report of files that could not be read.
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QRadioButton>
#include <QWidget>

#include "converter/MainFeXo.h"
#include "engine/OutputNaming.h"
#include "converter/QueueWalk.h"
#include "platform/Path.h"
#include "skin/FaceButton.h"

namespace fexo {

namespace {

// How many unreadable files the end-of-run message names; the rest are in its details.
constexpr int kListedLoadErrors = 10;

// The caption "%s (%d/%d)". The name is filled in as plain text: a file called "a%1.png" shows as
// it is named.
QString ProgressCaption(const std::string& name, int n, int total) {
  return QStringLiteral("%1 (%2/%3)")
      .arg(QString::fromStdString(name), QString::number(n), QString::number(total));
}

void ProcessPendingEvents() { QCoreApplication::processEvents(); }

}  // namespace

void Tfrm_MainForm::ShowRunMessage(const QString& caption, const QString& text,
                                   const QString& details) {
  QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Ok,
                  QApplication::activeWindow());
  if (!details.isEmpty()) box.setDetailedText(details);
  box.exec();
}

void Tfrm_MainForm::btn_DoClick() {
  // The button is disabled during a run, but a refresh by a hand-off may enable it for a moment.
  if (running_) return;
  if (rb_SpecificOutputDir->isChecked() &&
      path::TrimControl(ed_OutputDir->text().toStdString()).empty()) {
    ShowMessage(QStringLiteral("Error"), QStringLiteral("The output path is not configured!"),
                QString());
    return;
  }
  LoadErrors.clear();
  {
    // Closing is allowed again however the run ends, also when an error ends it.
    struct RunState {
      Tfrm_MainForm& window;
      explicit RunState(Tfrm_MainForm& w) : window(w) {
        window.running_ = true;
        window.CanClose = false;
        window.btn_Close->setEnabled(false);
        window.btn_Do->setEnabled(false);
      }
      ~RunState() {
        window.running_ = false;
        window.CanClose = true;
        window.btn_Close->setEnabled(true);
      }
      RunState(const RunState&) = delete;
      RunState& operator=(const RunState&) = delete;
    } state(*this);
    const int total = static_cast<int>(Queue.size());
    pbar->setRange(0, total);
    pbar->setValue(0);
    SetProgressCaption(std::string(), 0, total);
    RunQueue(total);
    RemoveEmptyHeaders();
    RefreshQueueList();
  }
  if (!LoadErrors.empty()) ReportLoadErrors();
}

void Tfrm_MainForm::SetProgressCaption(const std::string& name, int n, int total) {
  // The caption sizes itself to its text, as a label of the layout does.
  lbl_Progress->setText(ProgressCaption(name, n, total));
  lbl_Progress->adjustSize();
}

void Tfrm_MainForm::RunQueue(int total) {
  // The queue may change whenever pending events run (adds, deletes, a clear, a hand-off); the
  // walk follows each entry by identity, so the run removes only the entry it has just written.
  TQueueWalk walk;
  int n = 0;
  for (int i = walk.Next(Queue); i >= 0; i = walk.Next(Queue)) {
    SelectEntry(i);
    ProcessPendingEvents();
    btn_Do->setEnabled(false);
    const int at = walk.Locate(Queue);
    if (at >= 0) {
      const TtovFileInfo& entry = Queue[static_cast<std::size_t>(at)];
      SetProgressCaption(path::FileName(entry.FilePath), n + 1, total);
      if (ConvertEntry(entry)) {
        // Removed as Delete removes the selected entry. Every change of the queue is followed by
        // a sort and group, and taking one entry out of a sorted, grouped queue leaves it so
        // (headers stay until the clean-up), so Delete's sort would change nothing; skipping it
        // keeps a run over thousands of entries from sorting the whole queue once per file.
        SelectedIndex = at;
        RemoveEntry(Queue, at);
        RefreshQueueList();
        btn_Do->setEnabled(false);
        walk.Removed(Queue);
      } else {
        walk.Stayed(Queue);
      }
    }
    pbar->setValue(pbar->value() + 1);
    ++n;
    ProcessPendingEvents();
    btn_Do->setEnabled(false);
  }
}

bool Tfrm_MainForm::ConvertEntry(const TtovFileInfo& entry) {
  if (entry.IsHeader) return false;
  std::string error;
  std::optional<QImage> picture = Codec.Load(entry.FilePath, &error);
  if (!picture) {
    LoadErrors.push_back({error});
    return false;
  }
  // The options are read anew for every file: changes during a run apply to the files after.
  TargetFormat format = TargetFormat::Bmp;
  if (!TargetFormatFromIndex(cb_Format->currentIndex(), &format)) return false;
  const std::string folder =
      rb_SameDirectory->isChecked() ? entry.FolderPath : ed_OutputDir->text().toStdString();
  std::string name = TargetFileName(entry.FilePath, ed_Prefix->text().toStdString(),
                                    ed_Sufix->text().toStdString(), format);
  std::string target = FullTargetPath(folder, name);
  if (rb_DoIndex->isChecked() && FileExists(target)) {
    name = MakeIndexedName(name, folder);
    if (name.empty()) return false;  // all 10000 indexed names taken: the entry stays
    target = FullTargetPath(folder, name);
  }
  return Codec.Save(*picture, target, format, &error);
}

std::string Tfrm_MainForm::MakeIndexedName(const std::string& name,
                                           const std::string& folder) const {
  return fexo::MakeIndexedName(name, folder, FileExists);
}

void Tfrm_MainForm::ReportLoadErrors() {
  const int count = static_cast<int>(LoadErrors.size());
  QString text =
      count == 1 ? QStringLiteral("1 file could not be read and stays in the queue:")
                 : QStringLiteral("%1 files could not be read and stay in the queue:").arg(count);
  QString details;
  for (int i = 0; i < count; ++i) {
    const QString line = QString::fromStdString(LoadErrors[static_cast<std::size_t>(i)].message);
    if (i < kListedLoadErrors) text += QStringLiteral("\n") + line;
    details += line + QStringLiteral("\n");
  }
  if (count > kListedLoadErrors) {
    text += QStringLiteral("\n... and %1 more (see the details).").arg(count - kListedLoadErrors);
  }
  ShowMessage(QStringLiteral("Error"), text, count > kListedLoadErrors ? details : QString());
}

}  // namespace fexo
