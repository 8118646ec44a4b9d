// The Options dialog of the main window: quality, PNG compression, resize, folders, dates,
// metadata and skipping existing files.
#pragma once

#include <QDialog>
#include <vector>

#include "converter/WindowChoices.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace fexo {

class TClickLabel;
class TFaceButton;
class Tfrm_themes;
class TtovImage;
class TtovThemeController;

// A modal dialog in the skin of the main window. Its controls carry their member names, so tests
// and the autopilot find them: ed_Quality, lbl_ckb_Lossless, lbl_rb_PngFast / PngDefault /
// PngSmallest, cb_Resize, ed_ResizeWidth, ed_ResizeHeight, lbl_ckb_Enlarge, lbl_ckb_SubFolders,
// lbl_ckb_KeepTree, lbl_ckb_KeepDates, lbl_ckb_StripMetadata, lbl_ckb_SkipExisting, btn_OK,
// btn_Cancel (each choice label with its picture img_... and its hidden state button).
//
// Keys: Tab goes through every control in layout order; Space ticks the focused choice or
// presses the focused button; Return presses the focused button, anywhere else OK; Escape and
// the close box cancel. OK takes the values only when a run could use them: otherwise it says
// why (the message a run would give) and puts the focus on the field.
class Tfrm_OptionsDLG : public QDialog {
  Q_OBJECT

 public:
  // Without a store (a window made without the skin) the choices have no pictures; without a
  // controller the dialog is not skinned.
  Tfrm_OptionsDLG(Tfrm_themes* store, TtovThemeController* controller, QWidget* parent);
  ~Tfrm_OptionsDLG() override;

  // Puts the options of `choices` into the fields; the rest of the choices is kept as it is.
  void ShowChoices(const TWindowChoices& choices);
  // The choices given last with the dialog's values: what OK accepted.
  const TWindowChoices& Choices() const { return choices_; }

  // Handlers.
  void btn_OKClick();
  void cb_ResizeChange();
  void reject() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // A picture-drawn choice: its picture, its label and the hidden button that holds its state.
  struct TChoice {
    TtovImage* image = nullptr;
    TClickLabel* label = nullptr;
    QCheckBox* check = nullptr;     // for a tick box
    QRadioButton* radio = nullptr;  // for one choice of a group
  };

  void CreateControls();
  void CreateQualityPart(int& y);
  void CreateResizePart(int& y);
  void CreateFilesPart(int& y);
  void CreateButtons(int y);
  void SetTabOrder();
  TChoice MakeChoice(bool radio, const char* name, int x, int y, const QString& text);
  QLineEdit* MakeNumberEdit(const char* name, int x, int y, int width);
  void Choose(TChoice& choice);
  void RefreshPictures();
  // The dialog's values over the choices given; the fields that cannot be read as numbers
  // give 0, which the check refuses.
  TWindowChoices FieldChoices() const;

  Tfrm_themes* store_ = nullptr;
  TtovThemeController* controller_ = nullptr;
  TWindowChoices choices_;

  QLabel* lbl_Caption = nullptr;
  QLineEdit* ed_Quality = nullptr;
  TChoice ckb_Lossless;
  TChoice rb_PngFast;
  TChoice rb_PngDefault;
  TChoice rb_PngSmallest;
  QComboBox* cb_Resize = nullptr;
  QLineEdit* ed_ResizeWidth = nullptr;
  QLabel* lbl_ResizeBy = nullptr;
  QLineEdit* ed_ResizeHeight = nullptr;
  QLabel* lbl_ResizeUnit = nullptr;
  TChoice ckb_Enlarge;
  TChoice ckb_SubFolders;
  TChoice ckb_KeepTree;
  TChoice ckb_KeepDates;
  TChoice ckb_StripMetadata;
  TChoice ckb_SkipExisting;
  TFaceButton* btn_OK = nullptr;
  TFaceButton* btn_Cancel = nullptr;
  std::vector<TChoice*> choicesInOrder_;
};

}  // namespace fexo
