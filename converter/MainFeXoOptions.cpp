// The main window's output options: defaults, the picture-drawn choices, the output folder.
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>

#include "converter/MainFeXo.h"
#include "skin/ClickLabel.h"
#include "skin/Image.h"
#include "skin/ThemeContainer.h"

namespace fexo {

void Tfrm_MainForm::SetOptionDefaults() {
  cb_Format->setCurrentIndex(0);
  ed_Prefix->clear();
  ed_Sufix->clear();
  rb_DoIndex->setChecked(true);
  rb_SameDirectory->setChecked(true);
  ed_OutputDir->clear();
  ed_OutputDir->setEnabled(false);
  lbl_BrowseOutputDir->setEnabled(false);
  RefreshRadioPicture(img_rb_DoOverwrite, rb_DoOverwrite);
  RefreshRadioPicture(img_rb_DoIndex, rb_DoIndex);
  RefreshRadioPicture(img_rb_SameDirectory, rb_SameDirectory);
  RefreshRadioPicture(img_rb_SpecificOuputDir, rb_SpecificOutputDir);
}

TConversionSettings Tfrm_MainForm::CurrentSettings() const {
  TConversionSettings settings;
  const std::vector<const TPictureFormat*> formats = WritableFormats();
  const int index = cb_Format->currentIndex();
  if (index >= 0 && std::size_t(index) < formats.size())
    settings.format = formats[std::size_t(index)];
  settings.namePolicy = rb_DoOverwrite->isChecked() ? TNamePolicy::Overwrite : TNamePolicy::Index;
  settings.prefix = ed_Prefix->text().toStdString();
  settings.suffix = ed_Sufix->text().toStdString();
  settings.place =
      rb_SameDirectory->isChecked() ? TOutputPlace::BesideSource : TOutputPlace::Folder;
  settings.outputFolder = ed_OutputDir->text().toStdString();
  return settings;
}

void Tfrm_MainForm::RefreshRadioPicture(TtovImage* image, const QRadioButton* button) {
  // Without the skin image store (a window built without the start-up gate) there are no
  // pictures to show.
  if (frm_themes) frm_themes->SetRadioButtonImage(image, button->isChecked() ? 1 : 0);
}

void Tfrm_MainForm::lbl_rb_DoOverwriteClick() {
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
  if (!typed.isEmpty() && QFileInfo(typed).isDir()) dirdlg.setDirectory(typed);
  if (dirdlg.exec() != QDialog::Accepted || dirdlg.selectedFiles().isEmpty()) return;
  ed_OutputDir->setText(dirdlg.selectedFiles().front());
}

}  // namespace fexo
