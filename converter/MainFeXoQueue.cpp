// The main window's queue list: adding, selecting, deleting, clearing, scrolling, drawing rows.
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QScrollBar>
#include <QTextDocument>

#include "converter/MainFeXo.h"
#include "engine/PictureFormat.h"
#include "engine/SourceList.h"
#include "platform/Path.h"
#include "skin/ClickLabel.h"
#include "skin/FaceButton.h"
#include "skin/Look.h"

namespace fexo {

namespace {

constexpr int kRowHeight = 13;
constexpr int kHeaderLeft = 4;
constexpr int kFileLeft = 12;

// Hints are shown as rich text when they look like it; a file name must show as it is.
QString PlainHint(const QString& text) {
  if (!Qt::mightBeRichText(text)) return text;
  return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() +
         QStringLiteral("</p>");
}

}  // namespace

QString Tfrm_MainForm::PictureFilter() {
  QStringList patterns;
  for (const std::string& extension : ReadableExtensions())
    patterns << QStringLiteral("*.") + QString::fromStdString(extension);
  return QStringLiteral("Pictures (%1);;All files (*)").arg(patterns.join(QLatin1Char(' ')));
}

bool Tfrm_MainForm::IsPictureFileName(const QString& path) {
  return HasReadableExtension(path::FileName(path.toStdString()));
}

void Tfrm_MainForm::SortAndGroupQueue() { fexo::SortAndGroupQueue(Queue); }

void Tfrm_MainForm::RemoveEmptyHeaders() { fexo::RemoveEmptyHeaders(Queue); }

void Tfrm_MainForm::AddDialogFiles(const QStringList& paths) {
  for (const QString& path : paths) Queue.push_back(DialogEntry(path.toStdString()));
  SortAndGroupQueue();
  RefreshQueueList();
  NoteAddedEntries();
}

void Tfrm_MainForm::toolbtn_openClick() {
  // Made for this use only: a dialog kept alive would go on watching its folder, and re-read it
  // for every file a later run writes there. It starts where the last one ended.
  QFileDialog opendlg(this, QStringLiteral("Open picture"), lastOpenFolder_, PictureFilter());
  opendlg.setObjectName(QStringLiteral("opendlg"));
  opendlg.setFileMode(QFileDialog::ExistingFiles);
  opendlg.setViewMode(QFileDialog::Detail);
  const bool accepted = opendlg.exec() == QDialog::Accepted;
  lastOpenFolder_ = opendlg.directory().absolutePath();
  if (accepted) AddDialogFiles(opendlg.selectedFiles());
}

void Tfrm_MainForm::toolbtn_deleteClick() {
  const int index = IndexOfEntry(selectedId_);
  if (index < 0 || Queue[static_cast<std::size_t>(index)].IsHeader) return;
  ForgetEntries({&Queue[static_cast<std::size_t>(index)]});
  RemoveEntry(Queue, index);
  SortAndGroupQueue();
  // The entry that moves into the place is selected, so Delete pressed again removes the next.
  selectedId_ = index < static_cast<int>(Queue.size()) ? Queue[std::size_t(index)].Id : 0;
  RefreshQueueList();
}

void Tfrm_MainForm::toolbtn_clearClick() {
  std::vector<const TtovFileInfo*> entries;
  entries.reserve(Queue.size());
  for (const TtovFileInfo& entry : Queue) entries.push_back(&entry);
  // During a run, Clear stops it: what comes after is not converted, and the end says so.
  ForgetEntries(entries, true);
  ClearQueue(Queue);
  UpdateDoButton();
  selectedId_ = 0;
  SelectedIndex = -1;
  UpdateScrollRange();
}

void Tfrm_MainForm::scrollChange(int) { RefreshQueueList(); }

void Tfrm_MainForm::UpdateScrollRange() {
  // The last position shows the last entries as whole rows; the signal stays quiet because the
  // callers refresh the list themselves.
  const int wholeRows = Panel1->height() / kRowHeight;
  const int maximum = std::max(0, static_cast<int>(Queue.size()) - wholeRows);
  const QSignalBlocker quiet(scroll);
  scroll->setRange(0, maximum);
  scroll->setPageStep(wholeRows);
  scroll->setSingleStep(1);
}

void Tfrm_MainForm::MoveSelection(int key) {
  const int count = static_cast<int>(Queue.size());
  if (count == 0) return;
  const int page = std::max(1, Panel1->height() / kRowHeight - 1);
  const int from = SelectedIndex;
  int to = 0;
  switch (key) {
    case Qt::Key_Up:
      to = from < 0 ? 0 : from - 1;
      break;
    case Qt::Key_Down:
      to = from < 0 ? 0 : from + 1;
      break;
    case Qt::Key_PageUp:
      to = from - page;
      break;
    case Qt::Key_PageDown:
      to = from < 0 ? page : from + page;
      break;
    case Qt::Key_End:
      to = count - 1;
      break;
    default:  // Home
      break;
  }
  to = std::clamp(to, 0, count - 1);
  SelectEntry(to);
  // Scrolled so the row shows whole; the scroll bar's change redraws the list.
  const int wholeRows = Panel1->height() / kRowHeight;
  if (to < scroll->value()) {
    scroll->setValue(to);
  } else if (to >= scroll->value() + wholeRows) {
    scroll->setValue(to - wholeRows + 1);
  }
}

int Tfrm_MainForm::IndexOfEntry(std::uint64_t id) const {
  if (id == 0) return -1;
  for (std::size_t i = 0; i < Queue.size(); ++i) {
    if (Queue[i].Id == id) return static_cast<int>(i);
  }
  return -1;
}

void Tfrm_MainForm::RefreshQueueList() {
  // The selection follows its entry when others come or go; an entry gone takes it along.
  SelectedIndex = IndexOfEntry(selectedId_);
  if (SelectedIndex < 0) selectedId_ = 0;
  UpdateScrollRange();
  // Only rows that can be seen are made and placed; the others only lose their place on screen.
  const int position = scroll->value();
  const int visibleRows = (Panel1->height() + kRowHeight - 1) / kRowHeight;
  const int count = static_cast<int>(Queue.size());
  for (int i = 0; i < count; ++i) {
    TtovFileInfo& entry = Queue[static_cast<std::size_t>(i)];
    if (i < position || i >= position + visibleRows) {
      if (entry.RowLabel) entry.RowLabel->hide();
      continue;
    }
    if (!entry.RowLabel) entry.RowLabel = CreateRow();
    ShowRow(entry, (i - position) * kRowHeight);
  }
  UpdateDoButton();
}

QLabel* Tfrm_MainForm::CreateRow() {
  auto* row = new TClickLabel(Panel1);
  row->setTextFormat(Qt::PlainText);
  // Plain look: transparent, white text; selected: an opaque white background, black text.
  QPalette palette = row->palette();
  palette.setColor(QPalette::Window, Qt::white);
  palette.setColor(QPalette::WindowText, Qt::white);
  row->setPalette(palette);
  row->setAutoFillBackground(false);
  row->hide();
  // A click on a row takes the focus to the list, so the Delete key acts on the queue.
  connect(row, &TClickLabel::Clicked, this, [this, row] {
    Panel1->setFocus(Qt::MouseFocusReason);
    RowClick(row);
  });
  return row;
}

void Tfrm_MainForm::ShowRow(TtovFileInfo& entry, int top) {
  QLabel* row = entry.RowLabel;
  const QString caption = QString::fromStdString(RowCaption(entry));
  if (row->text() != caption) {
    row->setText(caption);
    row->setToolTip(PlainHint(caption));
  }
  QFont rowFont = font();
  rowFont.setBold(entry.IsHeader);
  if (row->font() != rowFont) row->setFont(rowFont);
  SetRowLook(row, entry.Id == selectedId_, entry.Id == currentId_);
  row->adjustSize();
  row->setGeometry(entry.IsHeader ? kHeaderLeft : kFileLeft, top, row->width(), kRowHeight);
  row->show();
}

void Tfrm_MainForm::SetRowLook(QLabel* row, bool selected, bool current) {
  // Plain: white on the list; selected: black on white; the file the run converts: orange, or
  // black on orange when it is selected too.
  const QColor text = selected ? QColor(Qt::black) : current ? AccentColour() : QColor(Qt::white);
  const QColor fill = current ? AccentColour() : QColor(Qt::white);
  QPalette palette = row->palette();
  if (palette.color(QPalette::WindowText) == text && palette.color(QPalette::Window) == fill &&
      row->autoFillBackground() == selected) {
    return;
  }
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Window, fill);
  row->setPalette(palette);
  row->setAutoFillBackground(selected);
}

void Tfrm_MainForm::UpdateRowLooks() {
  for (const TtovFileInfo& entry : Queue) {
    if (entry.RowLabel) SetRowLook(entry.RowLabel, entry.Id == selectedId_, entry.Id == currentId_);
  }
}

void Tfrm_MainForm::RowClick(QObject* sender) {
  auto* row = qobject_cast<QLabel*>(sender);
  if (!row) return;
  const int index = IndexOfRow(Queue, row);
  if (index < 0) return;
  SelectEntry(index);
}

void Tfrm_MainForm::SelectEntry(int index) {
  const bool valid = index >= 0 && index < static_cast<int>(Queue.size());
  selectedId_ = valid ? Queue[static_cast<std::size_t>(index)].Id : 0;
  SelectedIndex = valid ? index : -1;
  UpdateRowLooks();
}

}  // namespace fexo
