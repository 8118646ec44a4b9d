// Tfrm_SetupDLG: the three-step setup wizard (folder and shortcuts, licence, progress).
#pragma once

#include <QDialog>
#include <QImage>
#include <array>
#include <string>

class QAbstractButton;
class QCheckBox;
class QFileDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTextBrowser;
class QTreeWidget;
class QTreeWidgetItem;

namespace fexo {

class TBottomBevel;
class TClickLabel;
class TFaceButton;
class Tfrm_themes;
class TtovImage;
class TtovSetup;
class TtovThemeController;

// Creates the wizard, prepares it, shows it modally and destroys it when it has closed. `store`
// is the skin image store whose check and radio pictures the choices show. The caller ends the
// program afterwards, whichever way the wizard closed, with the result as its exit code: 1 when
// an installation was run and failed, otherwise 0.
int ShowSetupWizard(Tfrm_themes* store);

class Tfrm_SetupDLG : public QDialog {
  Q_OBJECT

 public:
  explicit Tfrm_SetupDLG(Tfrm_themes* store, QWidget* parent = nullptr);
  ~Tfrm_SetupDLG() override;

  // Skins the window, puts step 1 in front, draws the button faces, fills the texts, the default
  // folder and the choices, and loads the licence. Closing is allowed from then on.
  void PrepareWizard();

  // Handlers.
  void btn_Step2Click();
  void btn_Step1Click();
  void btn_CancelClick();
  void btn_ContinueClick();
  void btn_FinishClick();
  void lbl_BrowseClick();
  void lbl_ckb_MenuShortcutClick();
  void lbl_ckb_DesktopShortcutClick();
  void lbl_rb_NewLocationClick();
  void lbl_rb_CurLocationClick();
  void rb_NewLocationClick();
  void rb_CurLocationClick();

  // Step events of the installation run: the step's row shows "In Progress", "Completed" or
  // "Error" and the bar the percentage.
  void SetupProgress(TtovSetup* sender, const std::string& text, int percent);
  void SetupCompleted(TtovSetup* sender, const std::string& text, int percent);
  void SetupError(TtovSetup* sender, const std::string& text, int percent);

  // The step panel in front, or null before PrepareWizard.
  QFrame* FrontPanel() const { return front_; }

  // Carries out the autopilot's steps one after the other, then asks the window to close.
  void RunAutopilot(const QStringList& steps);

  // The window may be closed: false until PrepareWizard has finished and during the run.
  bool CanClose = false;

  // An installation was run and one of its steps failed (or an error ended it).
  bool InstallationFailed() const { return failed_; }

  QLabel* lbl_SetupCaption = nullptr;
  QFrame* pnl_theme_wnd_bkgrnd_step1 = nullptr;
  QFrame* pnl_theme_wnd_bkgrnd_step2 = nullptr;
  QFrame* pnl_theme_wnd_bkgrnd_step3 = nullptr;

  // Step 1.
  QLabel* lbl_SetupNeeded = nullptr;
  QLabel* Label2 = nullptr;
  TClickLabel* lbl_rb_NewLocation = nullptr;
  QLineEdit* ed_InstallPath = nullptr;
  TClickLabel* lbl_Browse = nullptr;
  QLabel* Label7 = nullptr;
  TtovImage* img_ckb_MenuShortcut = nullptr;
  TClickLabel* lbl_ckb_MenuShortcut = nullptr;
  TtovImage* img_ckb_DesktopShortcut = nullptr;
  TClickLabel* lbl_ckb_DesktopShortcut = nullptr;
  QLabel* Label10 = nullptr;
  TFaceButton* btn_Cancel = nullptr;
  TFaceButton* btn_Step2 = nullptr;
  QCheckBox* ckb_MenuShortcut = nullptr;
  QCheckBox* ckb_DesktopShortcut = nullptr;
  QRadioButton* rb_NewLocation = nullptr;
  QRadioButton* rb_CurLocation = nullptr;
  TtovImage* img_rb_NewLocation = nullptr;
  TtovImage* img_rb_CurLocation = nullptr;
  TClickLabel* lbl_rb_CurLocation = nullptr;
  QLabel* lbl_CurLocation = nullptr;
  TBottomBevel* Bevel1 = nullptr;

  // Step 2.
  QLabel* lbl_EULA = nullptr;
  QLabel* Label3 = nullptr;
  QTextBrowser* ihp_EULA = nullptr;
  QLabel* Label12 = nullptr;
  QLabel* Label11 = nullptr;
  TFaceButton* btn_Step1 = nullptr;
  QPushButton* btn_Continue = nullptr;
  TBottomBevel* Bevel2 = nullptr;

  // Step 3.
  QLabel* Label1 = nullptr;
  QTreeWidget* lst_setup = nullptr;
  QLabel* Label4 = nullptr;
  QProgressBar* pbar_setup = nullptr;
  QLabel* Label5 = nullptr;
  TFaceButton* btn_Finish = nullptr;
  TBottomBevel* Bevel3 = nullptr;

  // The folder dialog, made at first use.
  QFileDialog* dlg_dir = nullptr;
  // il_setup: step in progress, completed, failed.
  std::array<QImage, 3> il_setup;

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Return presses the focused button, or else the step's default button; Escape keeps its
  // meaning (closing, refused while closing is).
  void keyPressEvent(QKeyEvent* event) override;
  // Space and Return on the focused choice labels and "Browse...".
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Escape and every other way a dialog ends pass here too; refused while closing is.
  void done(int result) override;

 private:
  void CreateControls();
  void CreateStep1();
  void CreateStep1Hidden();
  void CreateStep2();
  void CreateStep3();
  void ConnectHandlers();
  void BringToFront(QFrame* panel);
  void DrawFace(TFaceButton* button, const char* faceKey, const QString& text);
  void LoadEULA();
  void StoreChoices();
  void InstallWithReports();
  QTreeWidgetItem* ReportStep(const std::string& text, const QString& status, int imageIndex,
                              int percent);
  void ShowOutcome();
  void MakeKeyboardReachable();
  QAbstractButton* DefaultButton() const;
  bool RunAutopilotStep(const QString& step);

  Tfrm_themes* store_;
  TtovThemeController* controller_ = nullptr;
  QFrame* front_ = nullptr;
  bool failed_ = false;
  bool cleanupFailed_ = false;
};

}  // namespace fexo
