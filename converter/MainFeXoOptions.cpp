// The main window's output options: defaults, the picture-drawn choices, the output folder, the
// Options dialog and the choices remembered between starts.
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "converter/MainFeXo.h"
#include "converter/OptionsDLG.h"
#include "platform/Text.h"
#include "skin/ClickLabel.h"
#include "skin/FaceButton.h"
#include "skin/Image.h"
#include "skin/MessageBox.h"
#include "skin/ThemeContainer.h"

namespace fexo {

// Resets the window's own options: the first format, empty prefix and suffix, index naming, and
// output beside the source.
void Tfrm_MainForm::SetOptionDefaults() {
  cb_Format->setCurrentIndex(0);
  ed_Prefix->clear();
  ed_Sufix->clear();
  rb_DoIndex->setChecked(true);
  rb_SameDirectory->setChecked(true);
  ed_OutputDir->clear();
  // Disabled here directly, because toggled fires only on a change; if same-directory was already
  // checked, rb_SpecificOutputDirChange would not run.
  ed_OutputDir->setEnabled(false);
  lbl_BrowseOutputDir->setEnabled(false);
  // setChecked does not redraw the pictures, so all four are refreshed from their buttons.
  RefreshRadioPicture(img_rb_DoOverwrite, rb_DoOverwrite);
  RefreshRadioPicture(img_rb_DoIndex, rb_DoIndex);
  RefreshRadioPicture(img_rb_SameDirectory, rb_SameDirectory);
  RefreshRadioPicture(img_rb_SpecificOuputDir, rb_SpecificOutputDir);
}

TWindowChoices Tfrm_MainForm::CurrentChoices() const {
  // Starts from options_, so the settings kept only by the Options dialog carry over, and the
  // window's controls overwrite the rest.
  TWindowChoices choices = options_;
  TConversionSettings& settings = choices.settings;
  const std::vector<const TPictureFormat*> formats = WritableFormats();
  const int index = cb_Format->currentIndex();
  settings.format = index >= 0 && std::size_t(index) < formats.size() ? formats[std::size_t(index)]
                                                                      : &DefaultTargetFormat();
  // Any state other than Overwrite counts as Index; the window itself never yields Skip.
  settings.namePolicy = rb_DoOverwrite->isChecked() ? TNamePolicy::Overwrite : TNamePolicy::Index;
  settings.prefix = ed_Prefix->text().toStdString();
  settings.suffix = ed_Sufix->text().toStdString();
  settings.place =
      rb_SameDirectory->isChecked() ? TOutputPlace::BesideSource : TOutputPlace::Folder;
  settings.outputFolder = ed_OutputDir->text().toStdString();
  return choices;
}

void Tfrm_MainForm::ApplyChoices(const TWindowChoices& choices) {
  const TConversionSettings& settings = choices.settings;
  const std::vector<const TPictureFormat*> formats = WritableFormats();
  for (std::size_t i = 0; i < formats.size(); ++i) {
    // A format that is not among the writable ones leaves the combo box as it was.
    if (formats[i] == settings.format) cb_Format->setCurrentIndex(int(i));
  }
  ed_Prefix->setText(QString::fromStdString(settings.prefix));
  ed_Sufix->setText(QString::fromStdString(settings.suffix));
  (settings.namePolicy == TNamePolicy::Overwrite ? rb_DoOverwrite : rb_DoIndex)->setChecked(true);
  (settings.place == TOutputPlace::Folder ? rb_SpecificOutputDir : rb_SameDirectory)
      ->setChecked(true);
  ed_OutputDir->setText(QString::fromStdString(settings.outputFolder));
  options_ = choices;
  // For example, settings with namePolicy Skip end with rb_DoIndex checked and skipExisting set,
  // so UpdateSkipLook greys out the two naming choices.
  if (settings.namePolicy == TNamePolicy::Skip) options_.skipExisting = true;
  RefreshRadioPicture(img_rb_DoOverwrite, rb_DoOverwrite);
  RefreshRadioPicture(img_rb_DoIndex, rb_DoIndex);
  RefreshRadioPicture(img_rb_SameDirectory, rb_SameDirectory);
  RefreshRadioPicture(img_rb_SpecificOuputDir, rb_SpecificOutputDir);
  UpdateSkipLook();
}

void Tfrm_MainForm::UpdateSkipLook() {
  // With skip on, the overwrite and index choices and their question are disabled and explain why
  // in a tooltip; with skip off, the tooltip is cleared.
  const bool skip = options_.skipExisting;
  const QString hint = skip
                           ? QStringLiteral(
                                 "\"Skip existing files\" is ticked in Options...: a new file that "
                                 "exists already is left as it is")
                           : QString();
  for (QWidget* control : std::initializer_list<QWidget*>{lbl_rb_DoOverwrite, img_rb_DoOverwrite,
                                                          lbl_rb_DoIndex, img_rb_DoIndex}) {
    control->setEnabled(!skip);
    control->setToolTip(hint);
  }
  Label5->setEnabled(!skip);
  Label5->setToolTip(hint);
}

void Tfrm_MainForm::btn_OptionsClick() {
  if (!dlg_Options) {
    // Made once and kept: the skin keeps a record of every window it dressed.
    dlg_Options = new Tfrm_OptionsDLG(frm_themes, ThemeController, this);
    // Connected once, when the dialog is made; each accept takes the dialog's choices, updates the
    // skip look and saves.
    connect(dlg_Options, &QDialog::accepted, this, [this] {
      options_ = dlg_Options->Choices();
      UpdateSkipLook();
      RememberChoices();
    });
  }
  // The dialog is filled from the window's current, possibly unsaved, controls.
  dlg_Options->ShowChoices(CurrentChoices());
  // Over the middle of the window.
  dlg_Options->move(geometry().center() - dlg_Options->rect().center());
  // Modal without a loop of its own, so a run and hand-offs go on while it is open.
  dlg_Options->open();
  // Where no window manager hands it the keyboard, the dialog takes it itself.
  dlg_Options->activateWindow();
}

void Tfrm_MainForm::RememberChoices() {
  // Before the first show the controls hold their design texts, not choices.
  if (FirstShow || choicesPath_.empty()) return;
  const TWindowChoices choices = CurrentChoices();
  const std::string text = FormatWindowChoices(choices);
  const bool damaged = !remembered_.damage.empty();
  // Unchanged text is not written again, unless the file was damaged and still needs replacing.
  if (text == savedChoices_ && !damaged) return;
  // A damaged file is kept beside, for a look, rather than lost.
  const std::string why =
      WriteWindowChoices(choicesPath_, choices, damaged ? choicesPath_ + ".bad" : std::string());
  // After a failure savedChoices_ stays as it was, so the next call tries to write again.
  if (!why.empty()) {
    ShowMessage({TMessageKind::Warning, QStringLiteral("tovFeXo"),
                 QStringLiteral("Your choices could not be remembered for the next start: %1")
                     .arg(QString::fromStdString(why))});
    return;
  }
  savedChoices_ = text;
  // Once cleared, the damage is reported no more, and later calls write only on a change.
  remembered_.damage.clear();
}

void Tfrm_MainForm::ShowNotice(const QString& line, const QString& whole) {
  const QFontMetrics metrics(lbl_Progress->font());
  // With btn_Do at x 352 and the label at x 18, the room is 352 − 8 − 18 = 326 pixels; longer text
  // ends in an ellipsis, and the tooltip keeps it whole.
  const int room = btn_Do->x() - 8 - lbl_Progress->x();
  lbl_Progress->setText(metrics.elidedText(line, Qt::ElideRight, room));
  lbl_Progress->setToolTip(whole);
  lbl_Progress->adjustSize();
}

void Tfrm_MainForm::ShowRememberNotice() {
  const QString file = QString::fromStdString(ShownText(choicesPath_));
  // Damage is reported before refused values; if neither is set, nothing is shown.
  if (!remembered_.damage.empty()) {
    const QString why = QString::fromStdString(remembered_.damage);
    ShowNotice(QStringLiteral("Settings not read (%1): defaults used").arg(why),
               QStringLiteral("The settings file \"%1\" was not used: %2. The window shows the "
                              "defaults; the file is kept as \"%1.bad\" when your choices are "
                              "next remembered.")
                   .arg(file, why));
  } else if (!remembered_.refused.empty()) {
    const QString names = QString::fromStdString(remembered_.refused);
    ShowNotice(QStringLiteral("Settings out of range, defaults used: %1").arg(names),
               QStringLiteral("The settings file \"%1\" held values that cannot be used; these "
                              "are back to their defaults: %2.")
                   .arg(file, names));
  }
}

void Tfrm_MainForm::RefreshRadioPicture(TtovImage* image, const QRadioButton* button) {
  // Without the skin image store (a window built without the start-up gate) there are no
  // pictures to show.
  if (frm_themes) frm_themes->SetRadioButtonImage(image, button->isChecked() ? 1 : 0);
}

void Tfrm_MainForm::lbl_rb_DoOverwriteClick() {
  // Checking one button unchecks its partner through the group, so both pictures of the pair are
  // redrawn.
  rb_DoOverwrite->setChecked(true);
  RefreshRadioPicture(img_rb_DoOverwrite, rb_DoOverwrite);
  RefreshRadioPicture(img_rb_DoIndex, rb_DoIndex);
}

void Tfrm_MainForm::lbl_rb_DoIndexClick() {
  rb_DoIndex->setChecked(true);
  RefreshRadioPicture(img_rb_DoOverwrite, rb_DoOverwrite);
  RefreshRadioPicture(img_rb_DoIndex, rb_DoIndex);
}

void Tfrm_MainForm::lbl_rb_SameDirectoryClick() {
  rb_SameDirectory->setChecked(true);
  RefreshRadioPicture(img_rb_SameDirectory, rb_SameDirectory);
  RefreshRadioPicture(img_rb_SpecificOuputDir, rb_SpecificOutputDir);
}

void Tfrm_MainForm::lbl_rb_SpecificOutputDirClick() {
  rb_SpecificOutputDir->setChecked(true);
  RefreshRadioPicture(img_rb_SameDirectory, rb_SameDirectory);
  RefreshRadioPicture(img_rb_SpecificOuputDir, rb_SpecificOutputDir);
}

void Tfrm_MainForm::rb_SpecificOutputDirChange() {
  const bool specific = rb_SpecificOutputDir->isChecked();
  // Only a specific folder can be typed or browsed.
  ed_OutputDir->setEnabled(specific);
  lbl_BrowseOutputDir->setEnabled(specific);
}

void Tfrm_MainForm::lbl_BrowseOutputDirClick() {
  // Made for this use only, so nothing watches the output folder while a run writes into it.
  QFileDialog dirdlg(this, QStringLiteral("Select the output folder"));
  dirdlg.setObjectName(QStringLiteral("dirdlg"));
  dirdlg.setFileMode(QFileDialog::Directory);
  dirdlg.setOption(QFileDialog::ShowDirsOnly, true);
  // Start where the typed folder is, when it exists.
  const QString typed = ed_OutputDir->text().trimmed();
  // The dialog starts in the typed folder only when it exists; otherwise it keeps its own starting
  // folder.
  if (!typed.isEmpty() && QFileInfo(typed).isDir()) dirdlg.setDirectory(typed);
  // exec runs its own modal loop; on cancel or an empty selection the typed folder is kept.
  if (dirdlg.exec() != QDialog::Accepted || dirdlg.selectedFiles().isEmpty()) return;
  ed_OutputDir->setText(dirdlg.selectedFiles().front());
}

}  // namespace fexo
