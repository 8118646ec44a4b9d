// The setup wizard with its real window offscreen, in an installer sandbox: the first step's
// defaults, the choices, the step changes, closing, and installation runs with their reports.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <memory>

#include "platform/ResourceStore.h"
#include "resources/EmbeddedFiles.h"
#include "setup/SetupDLG.h"
#include "setup/SetupDLGControls.h"
#include "skin/AshTheme.h"
#include "skin/ClickLabel.h"
#include "skin/FaceButton.h"
#include "skin/MessageBox.h"
#include "skin/SpeedButton.h"
#include "skin/ThemeController.h"
#include "tests/support/InstallCheck.h"
#include "tests/support/InstallerSandbox.h"

namespace fexo {
namespace {

namespace fs = std::filesystem;

// Runs its scope without the administrator's rights: as "nobody" when the tests run as root.
class WithoutAdministratorRights {
 public:
  // wasRoot_ is read before any switch, so Restore knows whether to switch back; when the tests
  // already run as an ordinary user, the object changes nothing at all.
  WithoutAdministratorRights() : wasRoot_(::geteuid() == 0) {
    if (wasRoot_) {
      // Only the effective user id changes; the real and saved ids stay root, and that is what
      // lets seteuid(0) in Restore succeed later.
      EXPECT_EQ(::seteuid(65534), 0);
    }
  }
  ~WithoutAdministratorRights() { Restore(); }
  // Restore may run twice: once by hand inside the scope and again from the destructor. The
  // geteuid check turns the second call into a no-op, and a scope that never dropped its rights is
  // left alone.
  void Restore() {
    if (wasRoot_ && ::geteuid() != 0) {
      EXPECT_EQ(::seteuid(0), 0);
    }
  }

 private:
  bool wasRoot_;
};

// Each test gets a fresh sandbox root, freshly registered embedded resources, the Ash skin, a
// setup descriptor and a new wizard. Every message the wizard would show is captured into
// `messages` and answered with `answer`, so no dialog ever blocks a test.
class SetupDLGTest : public test::InstallerSandbox {
 protected:
  void SetUp() override {
    InstallerSandbox::SetUp();
    // The pointer from getenv is copied into a string at once, so TearDown can put back exactly
    // the FEXO_MSIEXEC the test started with, or remove it again if it was unset.
    const char* saved = std::getenv("FEXO_MSIEXEC");
    savedMsiexec_ = saved ? std::optional<std::string>(saved) : std::nullopt;
    ResourceStore& resources = ResourceStore::Instance();
    // Clearing first keeps a resource that an earlier test registered or removed from leaking into
    // this one.
    resources.Clear();
    RegisterEmbeddedResource(resources, "EULA", "HTML", "EULA.html");
    RegisterEmbeddedResource(resources, "ReleaseNotes", "TXT", "ReleaseNotes.txt");
    RegisterEmbeddedResource(resources, "tovFeXo", "MSI", "tovFeXo.msi");

    // The skin and the descriptor as the start-up gate leaves them.
    store = std::make_unique<Tfrm_themes>();
    // The mask is named and given the store's pictures before it is handed to the controller. The
    // wizard is built last, once the skin, the descriptor and the message presenter all exist.
    TtovFormMask* mask = TtovSingleton::Create<TtovFormMask>();
    mask->Name = kAshThemeName;
    AssignStorePictures(*mask, *store);
    controller = TtovSingleton::Create<TtovThemeController>();
    controller->AddStyle(AshEditStyle());
    controller->AddStyle(AshEditTransparentStyle());
    controller->AddMask(mask);
    setup = TtovSingleton::Create<TtovSetup>();
    setup->Vendor = "tovarel";
    setup->ApplicationName = "tovFexo";
    // The descriptor lists the three files beside the executable, under the same names that were
    // registered above as embedded resources.
    for (const char* name : {"EULA.html", "ReleaseNotes.txt", "tovFeXo.msi"})
      setup->AddSetupFile(setup->ExePath + name);

    // The presenter replaced here is kept so TearDown can restore it. The lambda captures this, so
    // it must be swapped out before the fixture dies, and TearDown does that.
    previousPresenter_ = SetMessagePresenter([this](const TMessage& message) {
      messages.push_back(message.Caption + QStringLiteral(": ") + message.Text);
      return answer;
    });
    wizard = std::make_unique<Tfrm_SetupDLG>(store.get());
  }

  // The wizard goes first, while the presenter, the resources and the sandbox it may still touch
  // are alive. The store goes last, because the wizard was built from it.
  void TearDown() override {
    wizard.reset();
    SetMessagePresenter(previousPresenter_);
    ResourceStore::Instance().Clear();
    if (savedMsiexec_) {
      SetEnv("FEXO_MSIEXEC", *savedMsiexec_);
    } else {
      UnsetEnv("FEXO_MSIEXEC");
    }
    InstallerSandbox::TearDown();
    store.reset();
  }

  // PrepareWizard runs before show; the first test shows that CanClose stays false until it has
  // run.
  Tfrm_SetupDLG& Prepared() {
    wizard->PrepareWizard();
    wizard->show();
    return *wizard;
  }

  // An installer stand-in that writes down its arguments, one a line, and exits with `code`.
  void FakeInstaller(int code) {
    // The script lives under the sandbox root, so it disappears along with the sandbox.
    const std::string script = Root() + "/fake-msiexec";
    // Each argument gets a line of its own, so a test can search for "NAME=value\n" and see
    // trailing spaces intact. For example, the arguments "TARGETDIR=/x " and "DOMENUSHORTCUT=0"
    // give the file "TARGETDIR=/x \nDOMENUSHORTCUT=0\n". Each run overwrites the file.
    WriteFile(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + Root() +
                          "/installer-args'\nexit " + std::to_string(code) + "\n");
    // owner_all gives the owner read, write and execute rights, so the wizard can run the script.
    fs::permissions(script, fs::perms::owner_all);
    SetEnv("FEXO_MSIEXEC", script);
  }
  // Call this only after a run; a test that expects no run checks that the file does not exist
  // instead.
  std::string InstallerArguments() const { return ReadFile(Root() + "/installer-args"); }

  // The progress list as "procedure | status" rows.
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (int i = 0; i < wizard->lst_setup->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* row = wizard->lst_setup->topLevelItem(i);
      // Only columns 1 and 2 are joined; column 0 holds the status icon, which one test compares
      // separately. A row reads, for example, "Extracting setup files | Completed".
      rows.push_back((row->text(1) + QStringLiteral(" | ") + row->text(2)).toStdString());
    }
    return rows;
  }

  // The messages other than the administrator question, which a run by an ordinary user asks.
  std::vector<QString> RunMessages() const {
    std::vector<QString> shown;
    for (const QString& message : messages) {
      // Messages are stored as "Caption: Text", so the prefix test matches the caption of the
      // administrator question.
      if (!message.startsWith(QStringLiteral("Not enough credentials"))) shown.push_back(message);
    }
    return shown;
  }

  bool ShowsPicture(const TtovImage* image, const TtovImage* model) const {
    return image->Picture() == model->Picture();
  }

  // The store holds the pictures the wizard is built with; tests compare the wizard's images
  // against them.
  std::unique_ptr<Tfrm_themes> store;
  // The controller and the descriptor come from the TtovSingleton registry and are not owned by
  // the fixture.
  TtovThemeController* controller = nullptr;
  TtovSetup* setup = nullptr;
  std::unique_ptr<Tfrm_SetupDLG> wizard;
  std::vector<QString> messages;
  // This defaults to Yes; a test sets it before the call that asks the question.
  QMessageBox::StandardButton answer = QMessageBox::Yes;

 private:
  // The value is unset when FEXO_MSIEXEC was absent at the start of the test.
  std::optional<std::string> savedMsiexec_;
  TMessagePresenter previousPresenter_;
};

// The default folder is the sandbox's /opt followed by the descriptor's Vendor and
// ApplicationName, as set in SetUp.
TEST_F(SetupDLGTest, OpensOnStepOneWithTheDefaultFolderAndTheMenuShortcutTicked) {
  EXPECT_FALSE(wizard->CanClose) << "closing is allowed before the wizard is prepared";
  Tfrm_SetupDLG& w = Prepared();
  EXPECT_TRUE(w.CanClose);
  EXPECT_EQ(w.FrontPanel(), w.pnl_theme_wnd_bkgrnd_step1);
  EXPECT_TRUE(w.pnl_theme_wnd_bkgrnd_step1->isVisible());
  EXPECT_FALSE(w.pnl_theme_wnd_bkgrnd_step2->isVisible());
  EXPECT_FALSE(w.pnl_theme_wnd_bkgrnd_step3->isVisible());
  EXPECT_EQ(w.ed_InstallPath->text().toStdString(), Root() + "/opt/tovarel/tovFexo");
  EXPECT_TRUE(w.ed_InstallPath->isEnabled());
  EXPECT_TRUE(w.rb_NewLocation->isChecked());
  EXPECT_TRUE(w.ckb_MenuShortcut->isChecked());
  EXPECT_FALSE(w.ckb_DesktopShortcut->isChecked());
  // Each hidden box is mirrored by an image, which must show the store's checked or normal picture
  // to match the box's state.
  EXPECT_TRUE(ShowsPicture(w.img_ckb_MenuShortcut, store->img_ckb_checked));
  EXPECT_TRUE(ShowsPicture(w.img_ckb_DesktopShortcut, store->img_ckb_normal));
  EXPECT_TRUE(ShowsPicture(w.img_rb_NewLocation, store->img_rb_checked));
  EXPECT_TRUE(ShowsPicture(w.img_rb_CurLocation, store->img_rb_normal));

  EXPECT_EQ(w.lbl_SetupCaption->text(), QStringLiteral("tovFexo Setup"));
  EXPECT_TRUE(w.lbl_SetupNeeded->text().startsWith(QStringLiteral("tovFexo has determined")));
  EXPECT_EQ(w.lbl_EULA->text(), QStringLiteral("End User License Agreement for tovFexo"));
  // The current-location label shows the descriptor's ExePath inside parentheses.
  EXPECT_EQ(w.lbl_CurLocation->text().toStdString(), "(" + setup->ExePath + ")");
  EXPECT_TRUE(w.ihp_EULA->toPlainText().contains(QStringLiteral("End User Licence Agreement")));

  // Skinned: the window with the skin, the three panels and the folder field with their styles.
  EXPECT_EQ(w.windowTitle(), QStringLiteral("frm_SetupDLG"));
  EXPECT_EQ(w.size(), QSize(527, 343));
  // FindForm returns an index, which is negative when the form is not registered with the
  // controller.
  EXPECT_GE(controller->FindForm(&w), 0);
  EXPECT_EQ(controller->GetControlStyleName("pnl_theme_wnd_bkgrnd_step2"), "AshEdit_Transparent");
  EXPECT_EQ(controller->GetControlStyleName("ed_InstallPath"), "AshEdit");
  EXPECT_FALSE(w.btn_Continue->icon().isNull()) << "no shield on Agree && Install";
  EXPECT_EQ(w.btn_Continue->text(), QStringLiteral("Agree && Install"));
}

// A click on either the label or the image of a choice toggles that choice, and the two shortcut
// choices never affect each other.
TEST_F(SetupDLGTest, ClickingAChoiceTogglesItsHiddenBoxAndItsPicture) {
  Tfrm_SetupDLG& w = Prepared();
  struct Click {
    QWidget* target;
    bool desktopTicked;
    bool menuTicked;
  };
  // Here is a trace from the defaults, desktop off and menu on. Click 1 turns desktop on, click 2
  // turns it off, click 3 turns the menu off through its image, click 4 turns it back on through
  // its label, and click 5 turns desktop on through its image.
  const Click clicks[] = {
      {w.lbl_ckb_DesktopShortcut, true, true}, {w.lbl_ckb_DesktopShortcut, false, true},
      {w.img_ckb_MenuShortcut, false, false},  {w.lbl_ckb_MenuShortcut, false, true},
      {w.img_ckb_DesktopShortcut, true, true},
  };
  int i = 0;
  for (const Click& click : clicks) {
    SCOPED_TRACE("click " + std::to_string(++i));
    QTest::mouseClick(click.target, Qt::LeftButton);
    EXPECT_EQ(w.ckb_DesktopShortcut->isChecked(), click.desktopTicked);
    EXPECT_EQ(w.ckb_MenuShortcut->isChecked(), click.menuTicked);
    EXPECT_TRUE(ShowsPicture(w.img_ckb_DesktopShortcut,
                             click.desktopTicked ? store->img_ckb_checked : store->img_ckb_normal));
    EXPECT_TRUE(ShowsPicture(w.img_ckb_MenuShortcut,
                             click.menuTicked ? store->img_ckb_checked : store->img_ckb_normal));
  }
}

TEST_F(SetupDLGTest, TheLocationChoiceEnablesTheFolderFieldOrTakesTheProgramsFolder) {
  Tfrm_SetupDLG& w = Prepared();
  // The handler is called directly here, while the second half uses a real mouse click, so both
  // routes are covered.
  w.lbl_rb_CurLocationClick();
  EXPECT_TRUE(w.rb_CurLocation->isChecked());
  EXPECT_FALSE(w.ed_InstallPath->isEnabled());
  EXPECT_TRUE(ShowsPicture(w.img_rb_CurLocation, store->img_rb_checked));
  EXPECT_TRUE(ShowsPicture(w.img_rb_NewLocation, store->img_rb_normal));
  QTest::mouseClick(w.lbl_rb_NewLocation, Qt::LeftButton);
  EXPECT_TRUE(w.rb_NewLocation->isChecked());
  EXPECT_TRUE(w.ed_InstallPath->isEnabled());
  EXPECT_TRUE(ShowsPicture(w.img_rb_NewLocation, store->img_rb_checked));
}

// The folder field is emptied first, to show that an empty folder does not stop either step
// change.
TEST_F(SetupDLGTest, ContinueAndGoBackChangeTheStepWithoutCheckingTheFolder) {
  Tfrm_SetupDLG& w = Prepared();
  w.ed_InstallPath->clear();
  QTest::mouseClick(w.btn_Step2, Qt::LeftButton);
  EXPECT_EQ(w.FrontPanel(), w.pnl_theme_wnd_bkgrnd_step2);
  EXPECT_TRUE(w.btn_Continue->isVisible());
  // On step 2, the Continue button takes the place of the Step 2 button.
  EXPECT_FALSE(w.btn_Step2->isVisible());
  QTest::mouseClick(w.btn_Step1, Qt::LeftButton);
  EXPECT_EQ(w.FrontPanel(), w.pnl_theme_wnd_bkgrnd_step1);
  EXPECT_TRUE(w.CanClose);
}

TEST_F(SetupDLGTest, ClosingFromStepOneOrTwoCreatesNoFiles) {
  // The snapshot is taken before any wizard in this test runs. It is compared only after all four
  // ways have closed a wizard and the last wizard is destroyed.
  const auto before = test::Snapshot(Root());
  struct Way {
    const char* name;
    bool toStep2;
    std::function<void(Tfrm_SetupDLG&)> close;
  };
  const Way ways[] = {
      {"Abort Install", false,
       [](Tfrm_SetupDLG& w) { QTest::mouseClick(w.btn_Cancel, Qt::LeftButton); }},
      {"skin close button on step 1", false,
       [](Tfrm_SetupDLG& w) {
         QTest::mouseClick(w.findChild<TtovSpeedButton*>(), Qt::LeftButton);
       }},
      {"skin close button on step 2", true,
       [](Tfrm_SetupDLG& w) {
         QTest::mouseClick(w.findChild<TtovSpeedButton*>(), Qt::LeftButton);
       }},
      {"Escape on step 2", true, [](Tfrm_SetupDLG& w) { QTest::keyClick(&w, Qt::Key_Escape); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    // Each way gets a new wizard, so no closed dialog is reused; the assignment destroys the
    // previous wizard.
    wizard = std::make_unique<Tfrm_SetupDLG>(store.get());
    Tfrm_SetupDLG& w = Prepared();
    if (way.toStep2) w.btn_Step2Click();
    ASSERT_NE(w.findChild<TtovSpeedButton*>(), nullptr) << "the window has no skin close button";
    way.close(w);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.result(), QDialog::Rejected);
  }
  // The wizard is destroyed before the second snapshot, so anything it writes while being
  // destroyed is counted too.
  wizard.reset();
  EXPECT_EQ(test::Snapshot(Root()), before);
}

TEST_F(SetupDLGTest, BrowseOpensAtTheFolderInTheFieldAndReplacesTheWholeText) {
  Tfrm_SetupDLG& w = Prepared();
  // The folder typed does not exist yet: the dialog opens at the nearest one above it.
  fs::create_directories(Root() + "/opt/tovarel");
  w.ed_InstallPath->setText(QStringLiteral("[ProgramFilesPath]/tovarel/tovFexo"));
  const QString chosen = QString::fromStdString(Root() + "/tmp");
  const QString opensAt = QString::fromStdString(Root() + "/opt/tovarel");
  // The file dialog is modal and blocks inside the click below. A zero-delay timer runs in the
  // dialog's own event loop, checks where it opened, selects the chosen folder and accepts. An
  // ASSERT failure here only leaves the lambda.
  QTimer::singleShot(0, [chosen, opensAt] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->directory().absolutePath(), opensAt);
    dialog->setDirectory(chosen);
    dialog->selectFile(chosen);
    static_cast<QDialog*>(dialog)->accept();
  });
  QTest::mouseClick(w.lbl_Browse, Qt::LeftButton);
  // The field holds exactly the chosen folder, and the placeholder text is gone.
  EXPECT_EQ(w.ed_InstallPath->text(), chosen);
}

TEST_F(SetupDLGTest, AnUnreadableLicenceLeavesTheViewEmptyAndInstallingPossible) {
  // Clearing the resources that SetUp registered, before PrepareWizard runs, leaves the licence
  // with nothing to load.
  ResourceStore::Instance().Clear();
  Tfrm_SetupDLG& w = Prepared();
  EXPECT_TRUE(w.ihp_EULA->toPlainText().isEmpty());
  EXPECT_TRUE(w.CanClose);
  EXPECT_TRUE(w.btn_Continue->isEnabled());
}

TEST_F(SetupDLGTest, ASuccessfulRunShowsFiveCompletedRowsAndTheBarAt100) {
  FakeInstaller(0);
  Tfrm_SetupDLG& w = Prepared();
  const QString typed = QStringLiteral("[ProgramFilesPath]/Pictures Tool ");
  w.ed_InstallPath->setText(typed);
  // Both handlers are called directly: the desktop shortcut goes from off to on and the menu
  // shortcut from on to off.
  w.lbl_ckb_DesktopShortcutClick();
  w.lbl_ckb_MenuShortcutClick();
  w.btn_Step2Click();

  // While the run reports its steps, the wizard cannot be closed by any means.
  std::vector<int> bar;
  int refusedWhileRunning = 0;
  QObject::connect(w.pbar_setup, &QProgressBar::valueChanged, [&](int value) {
    bar.push_back(value);
    EXPECT_FALSE(w.CanClose);
    EXPECT_FALSE(w.btn_Finish->isEnabled());
    w.close();
    w.reject();
    QTest::keyClick(&w, Qt::Key_Escape);
    if (w.isVisible()) ++refusedWhileRunning;
  });
  QTest::mouseClick(w.btn_Continue, Qt::LeftButton);

  EXPECT_EQ(w.FrontPanel(), w.pnl_theme_wnd_bkgrnd_step3);
  // The staging folder ends in this process's id, because the wizard runs inside the test process.
  const std::string staging = Root() + "/tmp/tovarel/tovFexo/" + std::to_string(getpid());
  EXPECT_EQ(Rows(),
            (std::vector<std::string>{"Saving setup settings: " + staging + " | Completed",
                                      "Copying the application to temporary folder | Completed",
                                      "Extracting setup files | Completed",
                                      "Executing .msi Installer | Completed",
                                      "Cleaning up the temporary folder | Completed"}));
  EXPECT_EQ(w.pbar_setup->value(), 100);
  // Five steps at 20 each: 20, 40, 60, 80 and then 5 × 20 = 100.
  EXPECT_EQ(bar, (std::vector<int>{20, 40, 60, 80, 100}));  // 0 is where the bar starts
  EXPECT_EQ(refusedWhileRunning, int(bar.size()));
  EXPECT_TRUE(RunMessages().empty());
  // The folder goes to the installer as typed (no trimming), its placeholders expanded; the
  // unticked menu box leaves that flag false.
  const std::string args = InstallerArguments();
  // "[ProgramFilesPath]/Pictures Tool " becomes Root() + "/opt/Pictures Tool ", still with its
  // trailing space, followed by the newline the script writes.
  EXPECT_NE(args.find("TARGETDIR=" + Root() + "/opt/Pictures Tool \n"), std::string::npos) << args;
  EXPECT_NE(args.find("DOMENUSHORTCUT=0\nDODESKTOPSHORTCUT=1\n"), std::string::npos) << args;
  // The run must leave the descriptor's progress callback empty once it ends.
  EXPECT_FALSE(setup->OnProgress) << "the descriptor still calls the wizard after the run";

  // After the run, "Close Setup" closes the wizard.
  EXPECT_TRUE(w.CanClose);
  ASSERT_TRUE(w.btn_Finish->isEnabled());
  QTest::mouseClick(w.btn_Finish, Qt::LeftButton);
  EXPECT_FALSE(w.isVisible());
}

TEST_F(SetupDLGTest, ARunWhoseCopyFailsShowsThatRowAsErrorAndGoesOn) {
  FakeInstaller(0);
  // A folder where the staged program should go makes the copy fail.
  const std::string product = Root() + "/tmp/tovarel/tovFexo";
  const std::string staging = product + "/" + std::to_string(getpid());
  // A directory named like the executable stands where the staged copy would be written.
  fs::create_directories(staging + "/" + setup->ExeName);
  for (const std::string& folder : {Root() + "/tmp/tovarel", product, staging})
    ::chmod(folder.c_str(), 0700);
  Tfrm_SetupDLG& w = Prepared();
  std::vector<int> bar;
  QObject::connect(w.pbar_setup, &QProgressBar::valueChanged,
                   [&](int value) { bar.push_back(value); });
  w.btn_Step2Click();
  // Both handlers are called directly; the shortcut choices keep their defaults.
  w.btn_ContinueClick();

  const std::vector<std::string> rows = Rows();
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[1], "Copying the application to temporary folder | Error");
  EXPECT_EQ(rows[2], "Extracting setup files | Completed");
  // Compared as the icon keeps it, premultiplied: taking the alpha back out need not give the
  // colours of the half-transparent edge back exactly.
  EXPECT_EQ(w.lst_setup->topLevelItem(1)->icon(0).pixmap(16, 16).toImage(),
            w.il_setup[2].convertToFormat(QImage::Format_ARGB32_Premultiplied));
  // The bar stands at 30 after the failure, until step 3 reports.
  EXPECT_EQ(bar, (std::vector<int>{20, 30, 40, 60, 80, 90}));
  EXPECT_EQ(rows[4], "Cleaning up the temporary folder | Error");  // the folder left in its way
  // Closing is allowed again once the run has ended, even when steps failed.
  EXPECT_TRUE(w.CanClose);
}

TEST_F(SetupDLGTest, AnErrorThatEndsTheRunIsShownAndTheWizardCanThenClose) {
  FakeInstaller(0);
  // A link in place of the vendor folder: the staging folder is refused.
  fs::create_directories(Root() + "/elsewhere");
  // The vendor folder under the sandbox's tmp is a link that points somewhere else.
  fs::create_directory_symlink(Root() + "/elsewhere", Root() + "/tmp/tovarel");
  Tfrm_SetupDLG& w = Prepared();
  w.btn_Step2Click();
  w.btn_ContinueClick();

  const std::vector<QString> shown = RunMessages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Error: The staging folder")))
      << shown[0].toStdString();
  // Only the first row, saving the settings, was listed before the run stopped.
  EXPECT_EQ(Rows().size(), 1u);
  EXPECT_TRUE(w.CanClose);
  EXPECT_TRUE(w.btn_Finish->isEnabled());
  // Nothing was written through the link.
  EXPECT_TRUE(fs::is_empty(Root() + "/elsewhere"));
  EXPECT_FALSE(fs::exists(Root() + "/installer-args")) << "the installer ran after the error";
  w.btn_FinishClick();
  EXPECT_FALSE(w.isVisible());
}

// The snapshot is taken after step 2, so it measures only what Continue does.
TEST_F(SetupDLGTest, AUserWithoutAdministratorRightsIsAskedAndNoInstallsNothing) {
  FakeInstaller(0);
  Tfrm_SetupDLG& w = Prepared();
  w.btn_Step2Click();
  const auto before = test::Snapshot(Root());
  // The question is answered with No, set before the click that asks it.
  answer = QMessageBox::No;
  {
    // Rights are dropped only for the Continue click, and the destructor restores them when the
    // scope ends.
    WithoutAdministratorRights user;
    w.btn_ContinueClick();
  }
  // With No as the answer, the credentials question is the only message shown.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].startsWith(
      QStringLiteral("Not enough credentials: Setup has determined that the "
                     "currently logged user does not have administrative rights.")));
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(w.result(), QDialog::Rejected);
  EXPECT_EQ(Rows().size(), 0u);
  EXPECT_EQ(test::Snapshot(Root()), before);
}

TEST_F(SetupDLGTest, AUserWithoutAdministratorRightsWhoAnswersYesInstalls) {
  FakeInstaller(0);
  Tfrm_SetupDLG& w = Prepared();
  w.btn_Step2Click();
  {
    WithoutAdministratorRights user;
    // The run itself goes on with the sandbox's owner, once the question is answered.
    SetMessagePresenter([&](const TMessage& message) {
      messages.push_back(message.Text);
      user.Restore();
      return QMessageBox::Yes;
    });
    w.btn_ContinueClick();
  }
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_EQ(Rows().size(), 5u);
  EXPECT_EQ(w.pbar_setup->value(), 100);
  EXPECT_TRUE(fs::exists(Root() + "/installer-args"));
}

// The text a label shows whole, or a note of how it is cut: beyond its panel, or wrapped onto
// more lines than its height holds.
std::string ShownWhole(const QLabel* label, const QWidget* within) {
  // The label's rectangle is converted into the coordinates of `within`, so it can be tested
  // against that widget's rectangle.
  const QRect area(label->mapTo(within, QPoint(0, 0)), label->size());
  if (!within->rect().contains(area)) return "beyond its panel: " + label->text().toStdString();
  // A wrapped label needs the height that fits its current width; an unwrapped label needs its
  // size hint's height.
  const int needed =
      label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
  if (needed > label->height()) return "cut off below: " + label->text().toStdString();
  // Width only matters when the label is unwrapped, since a wrapped label moves extra text onto
  // more lines instead.
  if (!label->wordWrap() && label->sizeHint().width() > label->width())
    return "cut off on the right: " + label->text().toStdString();
  // An empty result means the whole text is visible, so tests compare it with "".
  return {};
}

TEST_F(SetupDLGTest, AFailedStepShowsTheInstallersReasonWholeAndTheRunSaysItFailed) {
  // The installer's last line is its reason; what matters most stands at its end.
  const std::string reason =
      "\"" + Root() +
      "/opt/tovarel/tovFexo/ReleaseNotes.txt\" already exists and was not installed by this "
      "package; it is left as it is: move it away or choose another folder (error 1603)";
  const std::string script = Root() + "/failing-msiexec";
  // Two lines go to stderr and the script exits with 67; the wizard must show the last line as the
  // reason.
  WriteFile(script, "#!/bin/sh\necho 'msiexec: a first line' >&2\necho 'msiexec: " + reason +
                        "' >&2\nexit 67\n");
  fs::permissions(script, fs::perms::owner_all);
  SetEnv("FEXO_MSIEXEC", script);
  Tfrm_SetupDLG& w = Prepared();
  // The Finish face is captured before the run, so the test can check that a failure changes it.
  const QImage successFace = w.btn_Finish->Face();
  w.btn_Step2Click();
  w.btn_ContinueClick();

  const std::vector<std::string> rows = Rows();
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[3], "Executing .msi Installer | Error");
  const QTreeWidgetItem* failed = w.lst_setup->topLevelItem(3);
  ASSERT_EQ(failed->childCount(), 1);
  EXPECT_TRUE(failed->isExpanded());
  // The reason is a QLabel set as the widget in column 0 of the failed row's only child.
  const auto* words = qobject_cast<QLabel*>(w.lst_setup->itemWidget(failed->child(0), 0));
  ASSERT_NE(words, nullptr);
  EXPECT_EQ(words->text().toStdString(), reason);
  // All of it is in sight: wrapped within the list, below the step, scrolled to.
  EXPECT_EQ(ShownWhole(words, w.lst_setup->viewport()), "");
  // Higher than two lines of the label's font means the text has wrapped.
  EXPECT_GT(words->height(), 2 * words->fontMetrics().height()) << "not wrapped";
  const QRect seen = w.lst_setup->viewport()->rect();
  EXPECT_TRUE(seen.contains(w.lst_setup->visualItemRect(failed->child(0))));
  EXPECT_TRUE(seen.contains(w.lst_setup->visualItemRect(failed)));
  // The list scrolls by whole rows: none is cut in half at either edge.
  for (QTreeWidgetItemIterator it(w.lst_setup); *it; ++it) {
    const QRect row = w.lst_setup->visualItemRect(*it);
    EXPECT_TRUE(!row.intersects(seen) || seen.contains(row)) << (*it)->text(1).toStdString();
  }
  EXPECT_EQ(ShownWhole(w.Label5, w.pnl_theme_wnd_bkgrnd_step3), "");
  EXPECT_EQ(w.Label5->text(),
            QStringLiteral("The installation failed: the reason stands below the failed step."));
  EXPECT_NE(w.btn_Finish->Face(), successFace) << "a failed run shows the success button";
  EXPECT_TRUE(w.InstallationFailed());
  EXPECT_TRUE(w.btn_Finish->isEnabled());

  // A whole wizard run by the autopilot ends with a non-zero code for the program to exit with.
  SetEnv("FEXO_AUTOPILOT", "btn_Step2;btn_Continue;btn_Finish");
  // ShowSetupWizard builds and runs a wizard of its own, and the autopilot names the buttons it
  // clicks in order. With the failing script still set, the code is 1. After FakeInstaller(0)
  // replaces FEXO_MSIEXEC, the same run gives 0.
  const int code = ShowSetupWizard(store.get());
  UnsetEnv("FEXO_AUTOPILOT");
  EXPECT_EQ(code, 1);
  FakeInstaller(0);
  SetEnv("FEXO_AUTOPILOT", "btn_Step2;btn_Continue;btn_Finish");
  EXPECT_EQ(ShowSetupWizard(store.get()), 0);
  UnsetEnv("FEXO_AUTOPILOT");
}

TEST_F(SetupDLGTest, TheStatusLineSaysHowTheRunEndedWholly) {
  struct Case {
    const char* what;
    int installerCode;
    std::function<void()> prepare;
    const char* status;
  };
  const Case cases[] = {
      {"complete", 0, [] {}, "The installation is complete."},
      {"complete, the temporary folder left", 0,
       [this] { WriteFile(Root() + "/tmp/tovarel/other.txt", "another product's"); },
       "The installation is complete; the temporary folder was not cleaned up (see its step)."},
      {"failed", 67, [] {}, "The installation failed: the reason stands below the failed step."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeInstaller(c.installerCode);
    c.prepare();
    wizard = std::make_unique<Tfrm_SetupDLG>(store.get());
    Tfrm_SetupDLG& w = Prepared();
    EXPECT_EQ(w.Label5->text(), QStringLiteral("The installation will only take a few moments"));
    w.btn_Step2Click();
    w.btn_ContinueClick();
    EXPECT_EQ(w.Label5->text().toStdString(), c.status);
    EXPECT_EQ(ShownWhole(w.Label5, w.pnl_theme_wnd_bkgrnd_step3), "");
    fs::remove_all(Root() + "/tmp/tovarel");
  }
}

TEST_F(SetupDLGTest, TheInstallerStepIsPaintedInProgressWhileTheInstallerRuns) {
  // The installer waits until the test has seen the window painted, for at most ten seconds.
  const std::string go = Root() + "/go";
  const std::string script = Root() + "/waiting-msiexec";
  // The loop waits at most 500 × 0.02 s = 10 s for the go file; if that runs out, the script exits
  // with 1 and the installer step fails.
  WriteFile(script, "#!/bin/sh\ni=0\nwhile [ ! -e '" + go +
                        "' ]; do i=$((i+1)); [ $i -gt 500 ] && exit 1; sleep 0.02; done\nexit 0\n");
  fs::permissions(script, fs::perms::owner_all);
  SetEnv("FEXO_MSIEXEC", script);
  Tfrm_SetupDLG& w = Prepared();
  w.btn_Step2Click();
  std::vector<std::string> seen;
  bool painted = false;
  QTimer watcher;
  // The timer fires from the event loop the wizard keeps running while the installer runs. It acts
  // only once the staging tree exists and exactly four rows are listed, that is, while the
  // installer step is under way. The go file then stops further checks.
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    if (fs::exists(go) || !fs::exists(Root() + "/tmp/tovarel/tovFexo")) return;
    const std::vector<std::string> rows = Rows();
    if (rows.size() != 4) return;
    seen = rows;
    // What the user sees is what the list paints now.
    painted = !w.lst_setup->grab().isNull() && w.lst_setup->isVisible();
    // Writing the go file lets the waiting script exit with 0.
    WriteFile(go, "");
  });
  watcher.start(20);
  w.btn_ContinueClick();
  watcher.stop();

  // If the watcher never fired, the script ran out its wait and seen stayed empty.
  ASSERT_EQ(seen.size(), 4u) << "the window was not serviced while the installer ran";
  EXPECT_EQ(seen[3], "Executing .msi Installer | In Progress");
  EXPECT_TRUE(painted);
  EXPECT_EQ(Rows()[3], "Executing .msi Installer | Completed");
}

TEST_F(SetupDLGTest, TheWizardCanBeCompletedWithTheKeyboard) {
  FakeInstaller(0);
  Tfrm_SetupDLG& w = Prepared();
  w.activateWindow();
  // The test waits until the window is active, so key clicks reach the widget that has focus.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  // Each key goes to whichever widget holds focus at that moment, so the test follows focus as the
  // wizard moves it.
  const auto key = [](Qt::Key k) { QTest::keyClick(QApplication::focusWidget(), k); };
  EXPECT_EQ(QApplication::focusWidget(), w.ed_InstallPath);
  // Tab reaches the choices; Space ticks the desktop shortcut.
  for (int i = 0; i < 3; ++i) key(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), w.lbl_ckb_DesktopShortcut);
  key(Qt::Key_Space);
  EXPECT_TRUE(w.ckb_DesktopShortcut->isChecked());
  // Return presses the step's default button: on to the licence, then agree and install.
  key(Qt::Key_Return);
  EXPECT_EQ(w.FrontPanel(), w.pnl_theme_wnd_bkgrnd_step2);
  key(Qt::Key_Return);
  EXPECT_EQ(w.FrontPanel(), w.pnl_theme_wnd_bkgrnd_step3);
  EXPECT_EQ(Rows().size(), 5u);
  EXPECT_NE(InstallerArguments().find("DODESKTOPSHORTCUT=1"), std::string::npos);
  // Space on the focused "Close Setup" ends the wizard.
  EXPECT_EQ(QApplication::focusWidget(), w.btn_Finish);
  key(Qt::Key_Space);
  EXPECT_FALSE(w.isVisible());

  // Tab and Space reach "Go Back"; Escape still closes the wizard on step 2.
  wizard = std::make_unique<Tfrm_SetupDLG>(store.get());
  Tfrm_SetupDLG& again = Prepared();
  again.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&again));
  // Return on step 1 presses Continue.
  key(Qt::Key_Return);
  ASSERT_EQ(again.FrontPanel(), again.pnl_theme_wnd_bkgrnd_step2);
  key(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), again.ihp_EULA);
  key(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), again.btn_Step1);
  key(Qt::Key_Space);
  EXPECT_EQ(again.FrontPanel(), again.pnl_theme_wnd_bkgrnd_step1);
  // Return moves to step 2 again, so the Escape below closes the wizard from step 2.
  key(Qt::Key_Return);
  QTest::keyClick(&again, Qt::Key_Escape);
  EXPECT_FALSE(again.isVisible());
}

TEST_F(SetupDLGTest, AFolderWithAPercentSignIsRefusedOnStepOne) {
  Tfrm_SetupDLG& w = Prepared();
  w.ed_InstallPath->setText(QStringLiteral("/opt/100% tovFexo"));
  w.btn_Step2Click();
  // The folder is refused before the step changes, so the wizard stays on step 1 and shows a
  // single message.
  EXPECT_EQ(w.FrontPanel(), w.pnl_theme_wnd_bkgrnd_step1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].contains(QStringLiteral("\"/opt/100% tovFexo\" holds a '%'")))
      << messages[0].toStdString();
}

}  // namespace
}  // namespace fexo
