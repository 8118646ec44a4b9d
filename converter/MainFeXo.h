// The converter's main window: its controls, the queue list, the output options and start-up.
#pragma once

#include <QStringList>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "converter/ConversionQueue.h"
#include "converter/HandedPath.h"
#include "converter/StartupGate.h"
#include "converter/WindowChoices.h"
#include "engine/ConversionRun.h"
#include "engine/ConversionSettings.h"
#include "engine/MemoryBudget.h"
#include "engine/PictureIO.h"

class QButtonGroup;
class QComboBox;
class QFileDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QRadioButton;
class QScrollBar;
class QToolBar;
class QToolButton;

namespace fexo {

class HandOffChannel;
class TClickLabel;
class TFocusFrame;
class TFaceButton;
class Tfrm_themes;
class TtovFormMask;
class TtovImage;
class TtovThemeController;
class Tfrm_OptionsDLG;

// Registers the resources the main window's unit carries, in the program's order.
void RegisterMainFormResources();

class Tfrm_MainForm : public QWidget {
  Q_OBJECT

 public:
  // Runs the creation handler: the start-up gate, then the command-line paths, if any
  // (`arguments` holds the arguments without the program's own name, as the bytes the start was
  // given, so that a file name that is no valid UTF-8 is still the same file). Tests pass a gate
  // that sets up the skin only.
  explicit Tfrm_MainForm(const std::vector<std::string>& arguments,
                         TStartupGateFn gate = RunStartupGate, QWidget* parent = nullptr);
  explicit Tfrm_MainForm(const QStringList& arguments = {}, TStartupGateFn gate = RunStartupGate,
                         QWidget* parent = nullptr);
  ~Tfrm_MainForm() override;

  // Set when the creation ended the process early: the program returns this code without
  // showing the window.
  std::optional<int> EarlyExitCode() const { return earlyExitCode_; }

  // First show runs as the window is about to appear, before it is mapped, so the skin's
  // borderless frame and shape apply to a window that is not yet on screen.
  void setVisible(bool visible) override;

  // Queue operations shared with the conversion run and the hand-off.
  void SortAndGroupQueue();
  void RefreshQueueList();
  void RemoveEmptyHeaders();
  // Selects the entry at `index` as a click on its row does; an index outside the queue selects
  // nothing. The selection stays with its entry while others come and go, and stays shown.
  void SelectEntry(int index);
  // Adds files as the open dialog does (dialog grouping text), then sorts, groups and refreshes.
  void AddDialogFiles(const QStringList& paths);

  // Handlers.
  void FormShow();
  void btn_CloseClick();
  void toolbtn_openClick();
  void toolbtn_deleteClick();
  void toolbtn_clearClick();
  void scrollChange(int position);
  void RowClick(QObject* sender);
  void lbl_rb_DoOverwriteClick();
  void lbl_rb_DoIndexClick();
  void lbl_rb_SameDirectoryClick();
  void lbl_rb_SpecificOutputDirClick();
  void rb_SpecificOutputDirChange();
  void lbl_BrowseOutputDirClick();
  // Opens the Options dialog over the window; OK takes its values (and remembers them), Cancel
  // leaves everything as it was.
  void btn_OptionsClick();
  void Bevel3MouseDown(QWidget* control, QMouseEvent* event);
  void Bevel3MouseMove(QWidget* control, QMouseEvent* event);
  void Bevel3MouseUp(QWidget* control, QMouseEvent* event);

  // The open dialog's filter: the picture formats the converter reads.
  static QString PictureFilter();
  // True when the file's extension, in any case, is one of those formats.
  static bool IsPictureFileName(const QString& path);

  // For tests and benchmarks: reads what the window holds beyond its controls, and delivers a
  // handed-over path. The controls themselves are found by object name, their member name.
  struct TestAccess;

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Keys of the window: Return converts (or presses the focused button), Escape closes, Delete
  // removes the selected file; Ctrl+O adds files.
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Controls, in layout order. They belong to the window; each has its member name as object
  // name.
  QFrame* Bevel3 = nullptr;
  QLabel* Image1 = nullptr;
  QLabel* Label1 = nullptr;
  QFrame* Bevel1 = nullptr;
  QLabel* Image2 = nullptr;
  QFrame* Bevel2 = nullptr;
  TFaceButton* btn_Do = nullptr;
  TFaceButton* btn_Close = nullptr;
  TFaceButton* btn_Options = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* Label5 = nullptr;
  QLabel* Label6 = nullptr;
  QLabel* Label8 = nullptr;
  QLabel* Label9 = nullptr;
  TClickLabel* lbl_rb_SameDirectory = nullptr;
  TClickLabel* lbl_rb_SpecificOutputDir = nullptr;
  TClickLabel* lbl_BrowseOutputDir = nullptr;
  TtovImage* img_rb_SameDirectory = nullptr;
  TtovImage* img_rb_SpecificOuputDir = nullptr;
  QLabel* lbl_Progress = nullptr;
  QToolBar* toolbar_open = nullptr;
  QToolButton* toolbtn_open = nullptr;
  QToolButton* toolbtn_delete = nullptr;
  QToolButton* toolbtn_clear = nullptr;
  QFrame* Panel1 = nullptr;
  QProgressBar* pbar = nullptr;
  QRadioButton* rb_SameDirectory = nullptr;
  QRadioButton* rb_SpecificOutputDir = nullptr;
  QComboBox* cb_Format = nullptr;
  QLineEdit* ed_Prefix = nullptr;
  QLineEdit* ed_Sufix = nullptr;
  QLineEdit* ed_OutputDir = nullptr;
  QFrame* pnl_parent1 = nullptr;
  TtovImage* img_rb_DoOverwrite = nullptr;
  TClickLabel* lbl_rb_DoOverwrite = nullptr;
  TtovImage* img_rb_DoIndex = nullptr;
  TClickLabel* lbl_rb_DoIndex = nullptr;
  QRadioButton* rb_DoOverwrite = nullptr;
  QRadioButton* rb_DoIndex = nullptr;
  QScrollBar* scroll = nullptr;
  // il_Main: the tool bar's images, add, delete and clear.
  std::array<QPixmap, 3> il_Main;

  // What the controls do not show.
  TtovFormMask* FormMask = nullptr;
  TtovThemeController* ThemeController = nullptr;
  Tfrm_themes* frm_themes = nullptr;
  bool FirstShow = false;
  bool CanClose = false;
  TtovFileInfos Queue;
  int SelectedIndex = -1;

  TFocusFrame* focusFrame_ = nullptr;
  // Convert!, Stop while a run goes, Stopping... once it was pressed.
  QImage convertFace_;
  QImage stopFace_;
  QImage stoppingFace_;

  void FormCreate(const std::vector<std::string>& arguments, TStartupGateFn gate);
  void EndProcess(int exitCode) { earlyExitCode_ = exitCode; }

  // Building the controls (MainFeXoLayout.cpp).
  void CreateControls();
  void CreateFrames();
  void CreateCaptions();
  void CreateButtons();
  void CreateOutputChoices();
  void CreateToolBar();
  void CreateQueueArea();
  void CreateOptionEdits();
  void CreateOverwritePanel();
  void SetTabOrder();
  void ConnectHandlers();

  // First show steps.
  void SkinWindow();
  void DrawButtonFaces();
  void SetOptionDefaults();

  // The queue list (MainFeXoQueue.cpp).
  QLabel* CreateRow();
  void ShowRow(TtovFileInfo& entry, int top);
  void UpdateScrollRange();
  // Up, Down, Page Up, Page Down, Home and End in the list: the selection moves and is scrolled
  // into view.
  void MoveSelection(int key);
  // The row looks for the user's selection and the file the run converts.
  void UpdateRowLooks();
  static void SetRowLook(QLabel* row, bool selected, bool current);
  int IndexOfEntry(std::uint64_t id) const;
  // The user's selection and the run's current file, by entry (0: none). SelectedIndex follows
  // the selected entry's place.
  std::uint64_t selectedId_ = 0;
  std::uint64_t currentId_ = 0;

  // Radio pictures follow their hidden radio buttons through the skin image store.
  void RefreshRadioPicture(TtovImage* image, const QRadioButton* button);

  std::optional<int> earlyExitCode_;
  // Where the next open dialog starts: where the last one ended.
  QString lastOpenFolder_;

  // The choices the controls and the Options dialog hold now, and the settings a run takes
  // from them.
  TWindowChoices CurrentChoices() const;
  TConversionSettings CurrentSettings() const { return EffectiveSettings(CurrentChoices()); }
  // Puts the choices into the controls and the options.
  void ApplyChoices(const TWindowChoices& choices);
  // While "Skip existing files" is ticked, the overwrite-or-index choice shows that it does not
  // apply.
  void UpdateSkipLook();

  // Remembered choices (MainFeXoOptions.cpp): read when the window is made, shown at the first
  // show, written when they changed as the window closes or the Options dialog takes new ones.
  void RememberChoices();
  // One line where the progress caption goes, its whole text as the hint.
  void ShowNotice(const QString& line, const QString& whole);
  void ShowRememberNotice();
  std::string choicesPath_;
  TChoicesRead remembered_;
  std::string savedChoices_;  // the file's text as last read or written
  // Options beyond the controls: quality, resize, folders, dates, metadata, skipping.
  TWindowChoices options_;
  Tfrm_OptionsDLG* dlg_Options = nullptr;

  // Sub-folders a drop or a hand-off left out, told once the window can show them.
  void TellLeftOutFolders(std::vector<std::string> leftOut);

  // Conversion run (MainFeXoRun.cpp)
 public:
  // Starts the run: every queue entry converted in turn; written files leave the queue. The
  // engine's run reads and encodes the files on its workers and puts each in place at its turn;
  // the window hands it the entries in queue order, reading the options as each one's work starts,
  // and shows what it tells. RunFinished is signalled when the run is over. During a run the
  // button is Stop (StopRun).
  void btn_DoClick();
  // Ends the run after the file in hand: the files handed to the engine after it leave the
  // engine unwritten (one already put in place counts as converted), the rest stay queued, and
  // the end message says how many were converted and how many stay.
  void StopRun();
  // True from Convert! until the run is over.
  bool Running() const { return run_ != nullptr; }
  // True when the last run ended with files that could not be read or written.
  bool LastRunFailed() const { return lastRunFailed_; }
  // The reader the run uses; tests and benchmarks put stand-ins in its place.
  void SetPictureLoader(TLoadPicture load) { load_ = std::move(load); }

 signals:
  void RunFinished();

 private:
  struct TRunState;
  struct TRunStateDeleter {
    void operator()(TRunState* state) const;
  };
  // True when the new files have their folder: beside their sources, or in the output folder,
  // which the user is offered to create when it is missing. Otherwise says why no run starts.
  bool OutputFolderReady(const TConversionSettings& settings);
  // Hands the engine the entries its look-ahead has room for, and has the run shown soon.
  void PumpRun();
  void SubmitAhead();
  // Shows the run as far as the engine has told it: headers pass, told files leave the queue or
  // stay, in queue order; ends the run once every entry is handled and the engine is idle.
  void PresentRun();
  void SubmitEntry(std::size_t index, std::optional<std::uint64_t> before);
  // Takes what the engine told since the last look, then pumps.
  void TakeTold();
  // Counts the told file in the run's summary; true when its entry leaves the queue.
  bool FinishEntry(const FileOutcome& outcome);
  void EndRun();
  // Entries leave the queue by Delete or Clear during the run: their work is discarded. A Clear
  // stops the run as well.
  void ForgetEntries(const std::vector<const TtovFileInfo*>& entries, bool clear = false);
  // The face, hint and state of Convert!/Stop for the window's state.
  void UpdateDoButton();
  // Entries added during the run grow its total and are converted in their turn.
  void NoteAddedEntries();
  void SetProgressCaption(const std::string& name, int n, int total);
  std::unique_ptr<TRunState, TRunStateDeleter> run_;
  bool lastRunFailed_ = false;
  // The budget outlives the runs that hold parts of it.
  std::unique_ptr<MemoryBudget> budget_;
  TLoadPicture load_ = LoadPicture;

  // Hand-off (MainFeXoHandOff.cpp)
  // Hands the paths, in their order, to the receiving instance and ends the process early (code
  // 0, or 1 when a path was refused), or makes this window the receiving instance with the paths
  // not handed over as its queue. A path that is no readable picture or folder is refused by
  // name and the others still go.
  void OpenCommandLineFiles(const std::vector<std::string>& paths);
  // A path handed over by a later start: a readable picture, or a folder's readable pictures,
  // queued by the command-line rule, sorted, grouped and shown, and the window comes to the front.
  // Anything else is refused: the reason is returned, for the sender.
  std::string ipc_srvMessage(const std::string& payload);
  // Queues the files a start handed over, each with the folder it came with, and tells the
  // sub-folders left out.
  void AddHandedFiles(const THandedFiles& handed);
  // Why the start's own file was not queued, told once the window shows; empty when it was.
  QString startRefusal_;
  // The channel, server and client in one; made by OpenCommandLineFile, owned by the window.
  HandOffChannel* ipc_srv = nullptr;
};

struct Tfrm_MainForm::TestAccess {
  static const TtovFileInfos& Queue(const Tfrm_MainForm& w) { return w.Queue; }
  static int SelectedIndex(const Tfrm_MainForm& w) { return w.SelectedIndex; }
  static bool CanClose(const Tfrm_MainForm& w) { return w.CanClose; }
  static bool FirstShow(const Tfrm_MainForm& w) { return w.FirstShow; }
  static const TtovFormMask* FormMask(const Tfrm_MainForm& w) { return w.FormMask; }
  static const TtovThemeController* ThemeController(const Tfrm_MainForm& w) {
    return w.ThemeController;
  }
  static const Tfrm_themes* Themes(const Tfrm_MainForm& w) { return w.frm_themes; }
  static TConversionSettings Settings(const Tfrm_MainForm& w) { return w.CurrentSettings(); }
  static TWindowChoices Choices(const Tfrm_MainForm& w) { return w.CurrentChoices(); }
  // Delivers a path as another start hands it over, taken by the window as it takes one from
  // its channel; returns why it was refused, or nothing when it was queued.
  static std::string HandOver(Tfrm_MainForm& w, const std::string& path) {
    return w.ipc_srvMessage(path);
  }
};

}  // namespace fexo
