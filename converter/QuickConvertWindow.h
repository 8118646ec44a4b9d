// The small window of a quick conversion: its progress, then what it converted and what failed.
#pragma once

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QProgressBar;

namespace fexo {

class TFaceButton;
class TQuickConversion;
class TtovThemeController;

// A borderless window in the skin "AshTheme" (plain ash-grey without a controller). While the
// conversion goes it shows "Converting 3 of 12" with the file in hand, a bar, and "Stop", which
// skips the files not started; at the end the counts ("12 converted, 1 failed"), every failure with
// its file and reason, and "Close". Its parts are named for tests and the autopilot: lbl_Progress,
// lbl_File, pbar, lbl_Failures, ed_Failures, btn_Do. Escape and the close box stop the conversion,
// or close the window after its end.
class TQuickConvertWindow : public QWidget {
  Q_OBJECT

 public:
  TQuickConvertWindow(TQuickConversion& conversion, TtovThemeController* controller,
                      QWidget* parent = nullptr);

  // "12 converted, 1 failed, 2 left as they were": what the end shows and a notification says.
  static QString Counts(const TQuickConversion& conversion);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Present();
  void ShowEnd();
  void btn_DoClick();
  void Arrange(bool withFailures);

  TQuickConversion& conversion_;
  TtovThemeController* controller_ = nullptr;
  QLabel* caption_ = nullptr;
  QLabel* lbl_Progress = nullptr;
  QLabel* lbl_File = nullptr;
  QProgressBar* pbar = nullptr;
  QLabel* lbl_Failures = nullptr;
  QPlainTextEdit* ed_Failures = nullptr;
  TFaceButton* btn_Do = nullptr;
  bool placed_ = false;
};

}  // namespace fexo
