// The setup wizard window: its controls at their places, its preparation and its closing rules.
#include "setup/SetupDLG.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>
#include <stdexcept>
#include <string_view>

#include "installer/Setup.h"
#include "platform/Path.h"
#include "platform/ResourceStore.h"
#include "resources/EmbeddedFiles.h"
#include "setup/SetupDLGControls.h"
#include "skin/AshTheme.h"
#include "skin/Autopilot.h"
#include "skin/ClickLabel.h"
#include "skin/FaceButton.h"
#include "skin/Image.h"
#include "skin/Look.h"
#include "skin/ThemeController.h"

namespace fexo {

namespace {

// The wizard's embedded picture at `key`, decoded; a missing one is a fault of the build.
QImage SetupPicture(std::string_view key) {
  // An empty span skips decoding and leaves the image null, so a missing file and undecodable
  // bytes both reach the same throw below.
  const std::span<const unsigned char> bytes = FindEmbeddedFile(key);
  QImage image;
  if (!bytes.empty()) image.loadFromData(bytes.data(), static_cast<int>(bytes.size()));
  if (image.isNull()) {
    throw std::runtime_error("The picture \"" + std::string(key) + "\" is missing or unreadable.");
  }
  return image;
}

// The object name set here is what ConnectHandlers and the autopilot later find controls by with
// findChild; the position is fixed in parent pixels, matching the dialog's fixed size.
template <class T>
T* Place(T* control, const char* name, int left, int top) {
  control->setObjectName(QLatin1String(name));
  control->move(left, top);
  return control;
}

// An auto-sized label; white unless a colour is given.
template <class L = QLabel>
L* MakeLabel(QWidget* parent, const char* name, int left, int top, const QString& text,
             const QColor& colour = Qt::white) {
  // Only the WindowText role of the label's own palette changes, so other roles keep what the
  // parent passes down; adjustSize fits the box to this text, which is why callers that later
  // change text or font call adjustSize again.
  auto* label = Place(new L(parent), name, left, top);
  label->setText(text);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
  label->adjustSize();
  return label;
}

QLabel* MakeWrappedLabel(QWidget* parent, const char* name, int left, int top, int width,
                         int height, const QString& text) {
  // The label is auto-sized first, then given word wrap and a fixed box, so text longer than the
  // width wraps inside width x height instead of widening the label.
  auto* label = MakeLabel(parent, name, left, top, text);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->resize(width, height);
  return label;
}

TFaceButton* MakeImageButton(QWidget* parent, const char* name, int left, int top) {
  auto* button = Place(new TFaceButton(parent), name, left, top);
  // 136 x 26 is the size of every face button in the wizard; btn_Continue, a plain push button, is
  // resized to match in CreateStep2 so the button row lines up.
  button->resize(136, 26);
  // The wizard can be completed from the keyboard: Tab reaches its buttons, Space presses them.
  button->setFocusPolicy(Qt::StrongFocus);
  return button;
}

TtovImage* MakeImage(QWidget* parent, const char* name, int left, int top) {
  auto* image = Place(new TtovImage(parent), name, left, top);
  // 16 x 16 is the box the check and radio pictures are drawn in; the hand cursor marks it as
  // clickable like the label beside it.
  image->resize(16, 16);
  image->setCursor(Qt::PointingHandCursor);
  return image;
}

TBottomBevel* MakeBevel(QWidget* parent, const char* name) {
  // Each step panel gets its bevel at the same spot, just above the button row at top 260,
  // spanning x 13 to 508.
  auto* bevel = Place(new TBottomBevel(parent), name, 13, 244);
  bevel->resize(495, 10);
  return bevel;
}

QFrame* MakePanel(QWidget* parent, const char* name) {
  // All three panels share this rectangle below the caption; BringToFront decides which one is
  // shown.
  auto* panel = Place(new QFrame(parent), name, 3, 32);
  panel->resize(521, 291);
  panel->setFrameShape(QFrame::NoFrame);
  return panel;
}

}  // namespace

int ShowSetupWizard(Tfrm_themes* store) {
  // The wizard lives on this stack frame, so it is destroyed when this function returns, after
  // exec has ended.
  Tfrm_SetupDLG wizard(store);
  wizard.PrepareWizard();
  // The whole frame, title bar included, is centred on the usable area of the primary screen;
  // without a primary screen the window keeps its default place.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = wizard.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    wizard.move(frame.topLeft());
  }
  if (AutopilotActive()) {
    AutopilotReport(QStringLiteral("setup wizard open"));
    const QStringList steps = AutopilotSteps();
    // The steps start from inside the event loop that exec opens, once the window is up; the
    // timer's context is the wizard, so the call is dropped if the wizard is gone first.
    QTimer::singleShot(0, &wizard, [&wizard, steps] { wizard.RunAutopilot(steps); });
  }
  wizard.exec();
  // failed_ is set only during an installation run, so a wizard closed before one ends with 0.
  if (wizard.InstallationFailed() && AutopilotActive())
    AutopilotReport(QStringLiteral("setup failed"));
  return wizard.InstallationFailed() ? 1 : 0;
}

// store may be null; every use of store_ in the wizard is guarded by a null check.
Tfrm_SetupDLG::Tfrm_SetupDLG(Tfrm_themes* store, QWidget* parent) : QDialog(parent), store_(store) {
  setObjectName(QStringLiteral("frm_SetupDLG"));
  setWindowTitle(QStringLiteral("frm_SetupDLG"));
  setFont(WindowFont());
  setPalette(WindowPalette(palette(), QColor(96, 80, 80)));
  setAutoFillBackground(true);
  setFixedSize(527, 343);
  // The order is fixed: index 0 in progress, 1 completed, 2 failed, the imageIndex values that
  // SetupProgress, SetupCompleted and SetupError pass to ReportStep; a missing picture throws
  // here, before any control exists.
  il_setup = {SetupPicture("setup/status_progress.png"), SetupPicture("setup/status_completed.png"),
              SetupPicture("setup/status_failed.png")};
  // The controls must exist before ConnectHandlers, which finds each table entry by object name
  // and throws std::logic_error for one it cannot find, and before MakeKeyboardReachable links
  // their tab order.
  CreateControls();
  ConnectHandlers();
  MakeKeyboardReachable();
}

Tfrm_SetupDLG::~Tfrm_SetupDLG() {
  if (controller_) TtovSingleton::Release(controller_);
}

void Tfrm_SetupDLG::CreateControls() {
  // The "%s" in this and later texts is replaced in PrepareWizard with the application name or the
  // current path.
  lbl_SetupCaption = MakeLabel(this, "lbl_SetupCaption", 35, 6, QStringLiteral("%s Setup"));
  pnl_theme_wnd_bkgrnd_step1 = MakePanel(this, "pnl_theme_wnd_bkgrnd_step1");
  pnl_theme_wnd_bkgrnd_step2 = MakePanel(this, "pnl_theme_wnd_bkgrnd_step2");
  pnl_theme_wnd_bkgrnd_step3 = MakePanel(this, "pnl_theme_wnd_bkgrnd_step3");
  // CreateStep1Hidden follows CreateStep1 because its controls share spots with visible ones, such
  // as the menu checkbox under img_ckb_MenuShortcut.
  CreateStep1();
  CreateStep1Hidden();
  CreateStep2();
  CreateStep3();
}

void Tfrm_SetupDLG::CreateStep1() {
  QFrame* p = pnl_theme_wnd_bkgrnd_step1;
  lbl_SetupNeeded = MakeWrappedLabel(
      p, "lbl_SetupNeeded", 13, 4, 496, 30,
      QStringLiteral("%s has determined that there is no current installation of the application. "
                     "Please take a few moments to configure it in order to continue."));
  Label2 = MakeLabel(
      p, "Label2", 13, 52,
      QStringLiteral("Specifiy a desired location for installation or leave it as default."));
  lbl_rb_NewLocation = MakeLabel<TClickLabel>(p, "lbl_rb_NewLocation", 29, 78,
                                              QStringLiteral("Installation Path:"), AccentColour());
  ed_InstallPath = Place(new QLineEdit(p), "ed_InstallPath", 125, 75);
  ed_InstallPath->resize(328, 19);
  // "Browse..." is styled like a link: the underlined font changes the text width, so the label is
  // sized again, and it gets a hand cursor.
  lbl_Browse =
      MakeLabel<TClickLabel>(p, "lbl_Browse", 461, 78, QStringLiteral("Browse..."), AccentColour());
  QFont underlined = lbl_Browse->font();
  underlined.setUnderline(true);
  lbl_Browse->setFont(underlined);
  lbl_Browse->adjustSize();
  lbl_Browse->setCursor(Qt::PointingHandCursor);
  Label7 = MakeLabel(
      p, "Label7", 13, 140,
      QStringLiteral(
          "Specify if you desire the creation of shortcuts in Programs menu and/or on Desktop"));
  img_ckb_MenuShortcut = MakeImage(p, "img_ckb_MenuShortcut", 29, 164);
  lbl_ckb_MenuShortcut = MakeLabel<TClickLabel>(
      p, "lbl_ckb_MenuShortcut", 48, 166, QStringLiteral("Create a shortcut in the Programs Menu"),
      AccentColour());
  img_ckb_DesktopShortcut = MakeImage(p, "img_ckb_DesktopShortcut", 29, 195);
  lbl_ckb_DesktopShortcut =
      MakeLabel<TClickLabel>(p, "lbl_ckb_DesktopShortcut", 48, 197,
                             QStringLiteral("Create a shortcut on desktop"), AccentColour());
  Label10 =
      MakeLabel(p, "Label10", 13, 236, QStringLiteral("Hit \"Continue\" to read EULA and Install"));
  Bevel1 = MakeBevel(p, "Bevel1");
  // These buttons get their faces only in PrepareWizard; until then they show no picture or
  // caption.
  btn_Cancel = MakeImageButton(p, "btn_Cancel", 13, 260);
  btn_Step2 = MakeImageButton(p, "btn_Step2", 373, 260);
}

// The state holders and the current-location choice: present, never seen.
void Tfrm_SetupDLG::CreateStep1Hidden() {
  QFrame* p = pnl_theme_wnd_bkgrnd_step1;
  // The checkboxes and radio buttons hold the choices StoreChoices reads; the user sees and clicks
  // the img_ and lbl_ controls, whose handlers set these and redraw the pictures.
  ckb_MenuShortcut = Place(new QCheckBox(p), "ckb_MenuShortcut", 29, 164);
  ckb_DesktopShortcut = Place(new QCheckBox(p), "ckb_DesktopShortcut", 29, 195);
  rb_NewLocation = Place(new QRadioButton(p), "rb_NewLocation", 13, 78);
  rb_CurLocation = Place(new QRadioButton(p), "rb_CurLocation", 13, 100);
  img_rb_NewLocation = MakeImage(p, "img_rb_NewLocation", 13, 78);
  img_rb_CurLocation = MakeImage(p, "img_rb_CurLocation", 13, 100);
  lbl_rb_CurLocation =
      MakeLabel<TClickLabel>(p, "lbl_rb_CurLocation", 29, 102,
                             QStringLiteral("Preserve current location"), AccentColour());
  lbl_CurLocation =
      MakeLabel(p, "lbl_CurLocation", 160, 102, QStringLiteral("(%s)"), AccentColour());
  QFont italic = lbl_CurLocation->font();
  italic.setItalic(true);
  lbl_CurLocation->setFont(italic);
  // NoFocus keeps Tab from landing on controls that are never shown.
  for (QWidget* hidden : std::initializer_list<QWidget*>{
           ckb_MenuShortcut, ckb_DesktopShortcut, rb_NewLocation, rb_CurLocation,
           img_rb_NewLocation, img_rb_CurLocation, lbl_rb_CurLocation, lbl_CurLocation}) {
    hidden->setFocusPolicy(Qt::NoFocus);
    hidden->hide();
  }
}

void Tfrm_SetupDLG::CreateStep2() {
  QFrame* p = pnl_theme_wnd_bkgrnd_step2;
  lbl_EULA = MakeLabel(p, "lbl_EULA", 13, 4, QStringLiteral("End User License Agreement for %s"));
  QFont bold = lbl_EULA->font();
  bold.setBold(true);
  lbl_EULA->setFont(bold);
  lbl_EULA->adjustSize();
  Label3 = MakeWrappedLabel(
      p, "Label3", 13, 20, 498, 32,
      QStringLiteral("IMPORTANT. Please read the terms and conditions of this license "
                     "agreement carefully before continuing with this program install."));
  ihp_EULA = Place(new QTextBrowser(p), "ihp_EULA", 13, 52);
  ihp_EULA->resize(498, 160);
  // The licence stays on its page: a link neither navigates the view nor opens anything else.
  ihp_EULA->setOpenLinks(false);
  ihp_EULA->setOpenExternalLinks(false);
  // The licence uses the application font at 10 points, whatever font the window itself was given
  // in the constructor.
  QFont htmlFont = QApplication::font();
  htmlFont.setPointSize(10);
  ihp_EULA->document()->setDefaultFont(htmlFont);
  // Monospace elements in the licence fall back to the generic monospace family where Courier New
  // is not installed.
  ihp_EULA->document()->setDefaultStyleSheet(QStringLiteral(
      "body { color: #ffc000; } pre, code, tt, kbd { font-family: 'Courier New', monospace; }"));
  QPalette htmlPalette = ihp_EULA->palette();
  htmlPalette.setColor(QPalette::Text, AccentColour());
  ihp_EULA->setPalette(htmlPalette);
  Label12 = MakeLabel(
      p, "Label12", 13, 220,
      QStringLiteral("A copy of this EULA will be copied also to the install directory for "
                     "later printing or reviewing."));
  Label11 = MakeLabel(p, "Label11", 13, 236, QStringLiteral("Thank you for your patience."));
  Bevel2 = MakeBevel(p, "Bevel2");
  btn_Step1 = MakeImageButton(p, "btn_Step1", 13, 260);
  // "&&" shows one ampersand in the caption, since a lone "&" would mark the next letter as a
  // mnemonic.
  btn_Continue =
      Place(new QPushButton(QStringLiteral("Agree && Install"), p), "btn_Continue", 373, 260);
  btn_Continue->resize(136, 26);
}

void Tfrm_SetupDLG::CreateStep3() {
  QFrame* p = pnl_theme_wnd_bkgrnd_step3;
  Label1 = MakeLabel(p, "Label1", 10, 16, QStringLiteral("Installation Steps:"));
  lst_setup = Place(new QTreeWidget(p), "lst_setup", 10, 32);
  lst_setup->resize(501, 138);
  // Column 0 holds the status icon, 1 the step text that ReportStep matches rows by, 2 the status
  // word; the widths 25 + 360 + 100 = 485 fit inside the 501-pixel view.
  lst_setup->setColumnCount(3);
  lst_setup->setHeaderLabels(
      {QString(), QStringLiteral("Setup Procedure"), QStringLiteral("Status")});
  lst_setup->setColumnWidth(0, 25);
  lst_setup->setColumnWidth(1, 360);
  lst_setup->setColumnWidth(2, 100);
  // Without root decoration the icon column starts at the left edge, even though failed steps
  // later get a child row.
  lst_setup->setRootIsDecorated(false);
  lst_setup->setSelectionBehavior(QAbstractItemView::SelectRows);
  lst_setup->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lst_setup->setIconSize(QSize(16, 16));
  // Scrolling by whole items is what lets ShowOutcome bring a row to the top without cutting it.
  lst_setup->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  lst_setup->header()->setSectionsMovable(false);
  Label4 = MakeLabel(p, "Label4", 10, 184, QStringLiteral("Overall Progress:"));
  pbar_setup = Place(new QProgressBar(p), "pbar_setup", 29, 204);
  pbar_setup->resize(456, 10);
  // The range 0..100 matches the percent carried by the installer's step events, which ReportStep
  // passes straight to the bar.
  pbar_setup->setRange(0, 100);
  pbar_setup->setValue(0);
  pbar_setup->setTextVisible(false);
  Label5 = MakeLabel(p, "Label5", 13, 236,
                     QStringLiteral("The installation will only take a few moments"));
  Bevel3 = MakeBevel(p, "Bevel3");
  btn_Finish = MakeImageButton(p, "btn_Finish", 375, 260);
}

void Tfrm_SetupDLG::PrepareWizard() {
  // The controller is created only once; a second PrepareWizard reuses it, and the destructor
  // releases it.
  if (!controller_) controller_ = TtovSingleton::Create<TtovThemeController>();
  controller_->AddForm(this, kAshThemeName);
  controller_->AddControl(pnl_theme_wnd_bkgrnd_step1, "AshEdit_Transparent");
  controller_->AddControl(pnl_theme_wnd_bkgrnd_step2, "AshEdit_Transparent");
  controller_->AddControl(pnl_theme_wnd_bkgrnd_step3, "AshEdit_Transparent");
  controller_->AddControl(ed_InstallPath, "AshEdit");
  // Step 1 comes to the front only after the panels are skinned; this also sets front_, which
  // DefaultButton, keyPressEvent and the autopilot rely on.
  BringToFront(pnl_theme_wnd_bkgrnd_step1);

  DrawFace(btn_Step2, "setup/btn_continue.bmp", QStringLiteral("Continue"));
  DrawFace(btn_Cancel, "setup/btn_abort.bmp", QStringLiteral("Abort Install"));
  DrawFace(btn_Step1, "setup/btn_back.bmp", QStringLiteral("Go Back"));
  DrawFace(btn_Finish, "setup/btn_finish.bmp", QStringLiteral("Close Setup"));
  // Our stand-in for the system's elevation shield.
  btn_Continue->setIcon(QIcon(QPixmap::fromImage(SetupPicture("setup/shield.png"))));

  SingletonRef<TtovSetup> setup;
  const QString name = QString::fromStdString(setup->ApplicationName);
  // Each "%s" becomes the application name; a name of Foo turns "%s Setup" into "Foo Setup", and
  // the label is sized again for the longer text.
  lbl_SetupCaption->setText(lbl_SetupCaption->text().replace(QStringLiteral("%s"), name));
  lbl_SetupCaption->adjustSize();
  lbl_SetupNeeded->setText(lbl_SetupNeeded->text().replace(QStringLiteral("%s"), name));
  lbl_CurLocation->setText(lbl_CurLocation->text().replace(QStringLiteral("%s"),
                                                           QString::fromStdString(setup->ExePath)));
  lbl_CurLocation->adjustSize();
  // The default folder lies two levels below the program files folder: first "tovarel", then the
  // application name.
  const std::string folder =
      path::Join(path::Join(setup->GetProgramFilesPath(), "tovarel"), setup->ApplicationName);
  ed_InstallPath->setText(QString::fromStdString(folder));

  // The new location and the menu shortcut start checked and the desktop shortcut unchecked; each
  // picture is then drawn from its control's state, 1 for checked and 0 for not.
  rb_NewLocation->setChecked(true);
  ckb_MenuShortcut->setChecked(true);
  if (store_) {
    store_->SetCheckBoxImage(img_ckb_MenuShortcut, ckb_MenuShortcut->isChecked() ? 1 : 0);
    store_->SetCheckBoxImage(img_ckb_DesktopShortcut, ckb_DesktopShortcut->isChecked() ? 1 : 0);
    store_->SetRadioButtonImage(img_rb_NewLocation, rb_NewLocation->isChecked() ? 1 : 0);
    store_->SetRadioButtonImage(img_rb_CurLocation, rb_CurLocation->isChecked() ? 1 : 0);
  }

  lbl_EULA->setText(lbl_EULA->text().replace(QStringLiteral("%s"), name));
  lbl_EULA->adjustSize();
  LoadEULA();
  // Only from here may the window close; closeEvent and done refuse while CanClose is false.
  CanClose = true;
}

void Tfrm_SetupDLG::BringToFront(QFrame* panel) {
  // The panels lie on the same spot; only the one in front is shown, so neither the mouse nor
  // the keyboard reaches the controls of the others.
  for (QFrame* step :
       {pnl_theme_wnd_bkgrnd_step1, pnl_theme_wnd_bkgrnd_step2, pnl_theme_wnd_bkgrnd_step3}) {
    // Every panel is compared with the one asked for, so exactly one of the three stays visible.
    step->setVisible(step == panel);
  }
  panel->raise();
  front_ = panel;
  // The keyboard starts where the step is answered; Return then presses its default button.
  QWidget* first = panel == pnl_theme_wnd_bkgrnd_step1   ? static_cast<QWidget*>(ed_InstallPath)
                   : panel == pnl_theme_wnd_bkgrnd_step2 ? static_cast<QWidget*>(btn_Continue)
                                                         : static_cast<QWidget*>(btn_Finish);
  // Any panel other than steps 1 and 2 puts the focus on btn_Finish, which covers step 3.
  first->setFocus(Qt::OtherFocusReason);
}

void Tfrm_SetupDLG::MakeKeyboardReachable() {
  // These labels take focus from Tab and send their events through eventFilter, where Return and
  // Space act on them.
  for (TClickLabel* label : {lbl_Browse, lbl_ckb_MenuShortcut, lbl_ckb_DesktopShortcut}) {
    label->setFocusPolicy(Qt::StrongFocus);
    label->installEventFilter(this);
  }
  // There is one tab chain per interactive step; step 3 has only btn_Finish, so it needs none.
  const std::initializer_list<std::initializer_list<QWidget*>> chains = {
      {ed_InstallPath, lbl_Browse, lbl_ckb_MenuShortcut, lbl_ckb_DesktopShortcut, btn_Cancel,
       btn_Step2},
      {ihp_EULA, btn_Step1, btn_Continue}};
  for (const auto& chain : chains) {
    QWidget* previous = nullptr;
    for (QWidget* next : chain) {
      // setTabOrder(previous, next) puts next right after previous, so walking the list pairwise
      // yields exactly the listed order.
      if (previous) QWidget::setTabOrder(previous, next);
      previous = next;
    }
  }
  // Return is decided in keyPressEvent, so the push button is kept from becoming the dialog's
  // default button when it takes the focus.
  btn_Continue->setAutoDefault(false);
}

// front_ is null before PrepareWizard, so Return then presses nothing.
QAbstractButton* Tfrm_SetupDLG::DefaultButton() const {
  if (front_ == pnl_theme_wnd_bkgrnd_step1) return btn_Step2;
  if (front_ == pnl_theme_wnd_bkgrnd_step2) return btn_Continue;
  if (front_ == pnl_theme_wnd_bkgrnd_step3) return btn_Finish;
  return nullptr;
}

void Tfrm_SetupDLG::keyPressEvent(QKeyEvent* event) {
  // Every other key, Escape included, keeps QDialog's handling.
  if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
    QDialog::keyPressEvent(event);
    return;
  }
  auto* button = qobject_cast<QAbstractButton*>(focusWidget());
  // A focused button on a hidden panel, or focus on something that is not a button, falls back to
  // the step's default; for example Return in ed_InstallPath on step 1 presses btn_Step2.
  if (!button || !front_ || !front_->isAncestorOf(button)) button = DefaultButton();
  // A btn_Finish disabled during the run is not clicked; the event is accepted either way, so
  // Return goes no further.
  if (button && button->isEnabled() && button->isVisible()) button->click();
  event->accept();
}

bool Tfrm_SetupDLG::eventFilter(QObject* watched, QEvent* event) {
  auto* label = qobject_cast<TClickLabel*>(watched);
  // Only the click labels registered in MakeKeyboardReachable get the handling below.
  if (!label) return QDialog::eventFilter(watched, event);
  // The folder choice also takes Return, as the button beside it would.
  if (label == lbl_Browse && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // Emitting Clicked runs lbl_BrowseClick through the connection ConnectHandlers made;
      // returning true stops the key from reaching the dialog.
      emit label->Clicked();
      return true;
    }
  }
  // A focused choice shows white instead of orange; Space chooses it.
  return ChoiceLabelKeys(label, event) || QDialog::eventFilter(watched, event);
}

void Tfrm_SetupDLG::DrawFace(TFaceButton* button, const char* faceKey, const QString& text) {
  // The face is the decoded picture with the caption drawn on it in the window's font.
  button->SetFace(FaceWithCaption(SetupPicture(faceKey), font(), text));
}

void Tfrm_SetupDLG::LoadEULA() {
  // Without a readable licence the view stays empty; installing remains possible.
  const NamedResource* eula = ResourceStore::Instance().FindByName("EULA");
  // An absent resource and an empty one both leave the licence view empty.
  if (!eula || eula->bytes.empty()) return;
  // The bytes are read as UTF-8 with their explicit size, so they need no terminating zero.
  ihp_EULA->setHtml(QString::fromUtf8(reinterpret_cast<const char*>(eula->bytes.data()),
                                      static_cast<qsizetype>(eula->bytes.size())));
}

void Tfrm_SetupDLG::closeEvent(QCloseEvent* event) {
  // Ignoring the event keeps the window open, for example when the title-bar close is used during
  // the installation run.
  if (!CanClose) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void Tfrm_SetupDLG::done(int result) {
  // Returning without QDialog::done keeps exec running, so Escape, btn_CancelClick and
  // btn_FinishClick do nothing while closing is refused.
  if (!CanClose) return;
  QDialog::done(result);
}

}  // namespace fexo
