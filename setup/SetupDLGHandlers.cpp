// The setup wizard's handlers: step changes, choices, the installation sequence and its reports,
// and the autopilot.
#include <QCheckBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <exception>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

#include "installer/Setup.h"
#include "platform/FileOps.h"
#include "platform/Path.h"
#include "setup/SetupDLG.h"
#include "setup/SetupDLGControls.h"
#include "skin/Autopilot.h"
#include "skin/ClickLabel.h"
#include "skin/FaceButton.h"
#include "skin/Image.h"
#include "skin/MessageBox.h"
#include "skin/ThemeContainer.h"

namespace fexo {

namespace {

// The percentage that the clean-up step reports with its failure.
constexpr int kCleanupFailedPercent = 90;

// Every clickable control of the wizard, by object name, and what a click on it does. The
// signals are connected from this table, and the autopilot clicks the controls it marks (not
// "Browse...", whose folder dialog would wait for a person).
struct ClickHandler {
  const char* control;
  void (Tfrm_SetupDLG::*handler)();
  bool byAutopilot;
};

const ClickHandler kClickHandlers[] = {
    {"btn_Step2", &Tfrm_SetupDLG::btn_Step2Click, true},
    {"btn_Step1", &Tfrm_SetupDLG::btn_Step1Click, true},
    {"btn_Cancel", &Tfrm_SetupDLG::btn_CancelClick, true},
    {"btn_Continue", &Tfrm_SetupDLG::btn_ContinueClick, true},
    {"btn_Finish", &Tfrm_SetupDLG::btn_FinishClick, true},
    {"lbl_Browse", &Tfrm_SetupDLG::lbl_BrowseClick, false},
    {"lbl_ckb_MenuShortcut", &Tfrm_SetupDLG::lbl_ckb_MenuShortcutClick, true},
    {"img_ckb_MenuShortcut", &Tfrm_SetupDLG::lbl_ckb_MenuShortcutClick, true},
    {"lbl_ckb_DesktopShortcut", &Tfrm_SetupDLG::lbl_ckb_DesktopShortcutClick, true},
    {"img_ckb_DesktopShortcut", &Tfrm_SetupDLG::lbl_ckb_DesktopShortcutClick, true},
    {"lbl_rb_NewLocation", &Tfrm_SetupDLG::lbl_rb_NewLocationClick, true},
    {"img_rb_NewLocation", &Tfrm_SetupDLG::lbl_rb_NewLocationClick, true},
    {"lbl_rb_CurLocation", &Tfrm_SetupDLG::lbl_rb_CurLocationClick, true},
    {"img_rb_CurLocation", &Tfrm_SetupDLG::lbl_rb_CurLocationClick, true},
    {"rb_NewLocation", &Tfrm_SetupDLG::rb_NewLocationClick, true},
    {"rb_CurLocation", &Tfrm_SetupDLG::rb_CurLocationClick, true},
};

}  // namespace

void Tfrm_SetupDLG::ConnectHandlers() {
  for (const ClickHandler& entry : kClickHandlers) {
    QWidget* control = findChild<QWidget*>(QLatin1String(entry.control));
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
      connect(button, &QAbstractButton::clicked, this, entry.handler);
    } else if (auto* label = qobject_cast<TClickLabel*>(control)) {
      connect(label, &TClickLabel::Clicked, this, entry.handler);
    } else if (auto* image = qobject_cast<TtovImage*>(control)) {
      connect(image, &TtovImage::Clicked, this, entry.handler);
    } else {
      throw std::logic_error(std::string("The setup wizard has no clickable control ") +
                             entry.control);
    }
  }
}

void Tfrm_SetupDLG::btn_Step2Click() {
  // Launchers read a '%' in a program's path as a field code and refuse the menu entries.
  if (rb_NewLocation->isChecked() && ed_InstallPath->text().contains(QLatin1Char('%'))) {
    ShowMessage({TMessageKind::Error, QStringLiteral("Installation folder"),
                 QStringLiteral("The installation folder \"%1\" holds a '%', which the desktop's "
                                "menu entries cannot carry. Please choose a folder without it.")
                     .arg(ed_InstallPath->text())});
    ed_InstallPath->setFocus(Qt::OtherFocusReason);
    return;
  }
  BringToFront(pnl_theme_wnd_bkgrnd_step2);
}

void Tfrm_SetupDLG::btn_Step1Click() { BringToFront(pnl_theme_wnd_bkgrnd_step1); }

void Tfrm_SetupDLG::btn_CancelClick() { done(QDialog::Rejected); }

void Tfrm_SetupDLG::btn_FinishClick() { done(QDialog::Rejected); }

void Tfrm_SetupDLG::lbl_BrowseClick() {
  if (!dlg_dir) {
    dlg_dir = new QFileDialog(this, QStringLiteral("Select the installation folder"));
    dlg_dir->setFileMode(QFileDialog::Directory);
    dlg_dir->setOption(QFileDialog::ShowDirsOnly);
    dlg_dir->setObjectName(QStringLiteral("dlg_dir"));
  }
  // The dialog opens at the folder in the field, or the nearest folder above it that exists.
  SingletonRef<TtovSetup> setup;
  std::string folder = setup->ExpandPath(ed_InstallPath->text().toStdString());
  while (!folder.empty() && platform::KindOf(folder) != platform::Kind::kFolder) {
    const std::string parent = path::FolderWithoutSeparator(path::WithoutTrailingSeparator(folder));
    folder = parent == folder ? std::string() : parent;
  }
  if (!folder.empty()) dlg_dir->setDirectory(QString::fromStdString(folder));
  if (dlg_dir->exec() != QDialog::Accepted) return;
  const QStringList chosen = dlg_dir->selectedFiles();
  if (!chosen.isEmpty()) ed_InstallPath->setText(chosen.front());
}

void Tfrm_SetupDLG::lbl_ckb_MenuShortcutClick() {
  ckb_MenuShortcut->setChecked(!ckb_MenuShortcut->isChecked());
  if (store_) store_->SetCheckBoxImage(img_ckb_MenuShortcut, ckb_MenuShortcut->isChecked() ? 1 : 0);
}

void Tfrm_SetupDLG::lbl_ckb_DesktopShortcutClick() {
  ckb_DesktopShortcut->setChecked(!ckb_DesktopShortcut->isChecked());
  if (store_)
    store_->SetCheckBoxImage(img_ckb_DesktopShortcut, ckb_DesktopShortcut->isChecked() ? 1 : 0);
}

void Tfrm_SetupDLG::lbl_rb_NewLocationClick() {
  rb_NewLocation->setChecked(true);
  if (store_) {
    store_->SetRadioButtonImage(img_rb_NewLocation, 1);
    store_->SetRadioButtonImage(img_rb_CurLocation, 0);
  }
  ed_InstallPath->setEnabled(true);
}

void Tfrm_SetupDLG::lbl_rb_CurLocationClick() {
  rb_CurLocation->setChecked(true);
  if (store_) {
    store_->SetRadioButtonImage(img_rb_NewLocation, 0);
    store_->SetRadioButtonImage(img_rb_CurLocation, 1);
  }
  ed_InstallPath->setEnabled(false);
}

void Tfrm_SetupDLG::rb_NewLocationClick() { ed_InstallPath->setEnabled(true); }

void Tfrm_SetupDLG::rb_CurLocationClick() { ed_InstallPath->setEnabled(false); }

void Tfrm_SetupDLG::btn_ContinueClick() {
  SingletonRef<TtovSetup> setup;
  if (!TtovSetup::IsUserAdmin()) {
    const QMessageBox::StandardButton answer = ShowMessage(
        {TMessageKind::Warning, QStringLiteral("Not enough credentials"),
         QStringLiteral(
             "Setup has determined that the currently logged user does not have administrative "
             "rights. Setup might fail. Do you still want to continue with current installation?"),
         QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes});
    if (answer != QMessageBox::Yes) {
      done(QDialog::Rejected);
      return;
    }
  }
  BringToFront(pnl_theme_wnd_bkgrnd_step3);
  CanClose = false;
  btn_Finish->setEnabled(false);
  QCoreApplication::processEvents();
  InstallWithReports();
  CanClose = true;
  btn_Finish->setEnabled(true);
  btn_Finish->setFocus(Qt::OtherFocusReason);
  QCoreApplication::processEvents();
}

void Tfrm_SetupDLG::InstallWithReports() {
  SingletonRef<TtovSetup> setup;
  using namespace std::placeholders;
  setup->OnProgress = std::bind(&Tfrm_SetupDLG::SetupProgress, this, _1, _2, _3);
  setup->OnCompleted = std::bind(&Tfrm_SetupDLG::SetupCompleted, this, _1, _2, _3);
  setup->OnError = std::bind(&Tfrm_SetupDLG::SetupError, this, _1, _2, _3);
  // The window keeps painting (the step in progress, the bar) while the installer runs.
  setup->OnWait = [] { QCoreApplication::processEvents(); };
  StoreChoices();
  try {
    setup->Install();
  } catch (const std::exception& e) {
    failed_ = true;
    ShowMessage({TMessageKind::Error, QStringLiteral("Error"), QString::fromLocal8Bit(e.what())});
  }
  // The descriptor outlives the wizard: it must not keep calling a window that is gone.
  setup->OnProgress = nullptr;
  setup->OnCompleted = nullptr;
  setup->OnError = nullptr;
  setup->OnWait = nullptr;
  ShowOutcome();
}

void Tfrm_SetupDLG::ShowOutcome() {
  // The first failed step and its reason in sight; scrolled by whole rows, none is cut in half.
  for (int i = 0; i < lst_setup->topLevelItemCount(); ++i) {
    if (lst_setup->topLevelItem(i)->childCount() > 0) {
      lst_setup->scrollToItem(lst_setup->topLevelItem(i), QAbstractItemView::PositionAtTop);
      break;
    }
  }
  if (failed_) {
    // A failed installation says so, and its button shows no mark of success.
    Label5->setText(
        QStringLiteral("The installation failed: the reason stands below the failed step."));
    DrawFace(btn_Finish, "setup/btn_abort.bmp", QStringLiteral("Close Setup"));
  } else if (cleanupFailed_) {
    Label5->setText(QStringLiteral(
        "The installation is complete; the temporary folder was not cleaned up (see its step)."));
  } else {
    Label5->setText(QStringLiteral("The installation is complete."));
  }
  Label5->adjustSize();
}

void Tfrm_SetupDLG::StoreChoices() {
  SingletonRef<TtovSetup> setup;
  setup->InstallPath =
      rb_NewLocation->isChecked() ? ed_InstallPath->text().toStdString() : setup->ExePath;
  if (ckb_MenuShortcut->isChecked()) setup->CreateMenuShortcut = true;
  if (ckb_DesktopShortcut->isChecked()) setup->CreateDesktopShortcut = true;
}

void Tfrm_SetupDLG::SetupProgress(TtovSetup*, const std::string& text, int percent) {
  ReportStep(text, QStringLiteral("In Progress"), 0, percent);
}

void Tfrm_SetupDLG::SetupCompleted(TtovSetup*, const std::string& text, int percent) {
  ReportStep(text, QStringLiteral("Completed"), 1, percent);
}

void Tfrm_SetupDLG::SetupError(TtovSetup* sender, const std::string& text, int percent) {
  // Only the clean-up comes after the installer: its failure leaves the installation standing.
  (percent == kCleanupFailedPercent ? cleanupFailed_ : failed_) = true;
  const QString reason = sender ? QString::fromStdString(sender->StepFailure) : QString();
  if (!reason.isEmpty() && AutopilotActive())
    AutopilotReport(
        QStringLiteral("setup step failed: %1: %2").arg(QString::fromStdString(text), reason));
  QTreeWidgetItem* row = ReportStep(text, QStringLiteral("Error"), 2, percent);
  if (reason.isEmpty()) return;
  // The reason in the words of whoever failed the step, on a line of its own below the step:
  // over the row's whole width and wrapped, since its end ("No space left on device", what to
  // do about it) matters most.
  auto* line = new QTreeWidgetItem(row);
  line->setFirstColumnSpanned(true);
  line->setToolTip(0, reason);
  row->setToolTip(1, reason);
  auto* words = new QLabel(reason);
  words->setObjectName(QStringLiteral("lbl_StepFailure"));
  words->setWordWrap(true);
  words->setTextFormat(Qt::PlainText);
  words->setTextInteractionFlags(Qt::TextSelectableByMouse);
  words->setContentsMargins(3, 1, 3, 1);
  QPalette palette = words->palette();
  palette.setColor(QPalette::WindowText, lst_setup->palette().color(QPalette::Text));
  words->setPalette(palette);
  words->setFont(lst_setup->font());
  words->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Measured as if the scroll bar were there: the room it takes must not cut the last line. The
  // row takes the label's height, which left to itself would be a guess for another width.
  const int width = lst_setup->width() - 2 * lst_setup->frameWidth() - lst_setup->indentation() -
                    lst_setup->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  const int height = words->heightForWidth(width);
  words->setFixedHeight(height);
  line->setSizeHint(0, QSize(width, height));
  lst_setup->setItemWidget(line, 0, words);
  row->setExpanded(true);
  lst_setup->scrollToItem(line);
  QCoreApplication::processEvents();
}

QTreeWidgetItem* Tfrm_SetupDLG::ReportStep(const std::string& text, const QString& status,
                                           int imageIndex, int percent) {
  const QString procedure = QString::fromStdString(text);
  QTreeWidgetItem* row = nullptr;
  for (int i = 0; i < lst_setup->topLevelItemCount() && !row; ++i) {
    if (lst_setup->topLevelItem(i)->text(1) == procedure) row = lst_setup->topLevelItem(i);
  }
  if (!row) row = new QTreeWidgetItem(lst_setup, {QString(), procedure, status});
  row->setText(2, status);
  row->setIcon(0, QIcon(QPixmap::fromImage(il_setup.at(std::size_t(imageIndex)))));
  pbar_setup->setValue(percent);
  pbar_setup->repaint();
  if (AutopilotActive())
    AutopilotReport(QStringLiteral("setup step: %1: %2 (%3)").arg(procedure, status).arg(percent));
  QCoreApplication::processEvents();
  return row;
}

void Tfrm_SetupDLG::RunAutopilot(const QStringList& steps) {
  if (steps.isEmpty()) {
    close();
    return;
  }
  const QString& step = steps.front();
  AutopilotReport(QStringLiteral("autopilot: %1").arg(step));
  if (!RunAutopilotStep(step))
    AutopilotReport(QStringLiteral("autopilot: unknown step %1").arg(step));
  // The step may have closed the window; what is left runs once its events are through.
  if (!isVisible()) return;
  const QStringList rest = steps.mid(1);
  QTimer::singleShot(0, this, [this, rest] { RunAutopilot(rest); });
}

bool Tfrm_SetupDLG::RunAutopilotStep(const QString& step) {
  if (AutopilotGrab(this, step)) return true;
  const QString pathKey = QStringLiteral("ed_InstallPath=");
  if (step.startsWith(pathKey)) {
    ed_InstallPath->setText(step.mid(pathKey.size()));
    return true;
  }
  if (step == QLatin1String("close")) {
    close();
    return true;
  }
  const ClickHandler* handler = nullptr;
  for (const ClickHandler& entry : kClickHandlers) {
    if (entry.byAutopilot && step == QLatin1String(entry.control)) handler = &entry;
  }
  if (!handler) return false;
  // A click reaches only what a person could click: a control on the panel in front, enabled.
  auto* control = findChild<QWidget*>(step);
  if (control && (!control->isEnabled() || !control->isVisibleTo(this) || !front_ ||
                  !front_->isAncestorOf(control))) {
    AutopilotReport(QStringLiteral("autopilot: %1 cannot be clicked now").arg(step));
    return true;
  }
  (this->*handler->handler)();
  return true;
}

}  // namespace fexo
