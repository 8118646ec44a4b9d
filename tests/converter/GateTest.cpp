// The start-up gate inside the main window's creation: the descriptor it fills, the decision
// on each installation state with its message, and a settings file that cannot be read.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <filesystem>
#include <memory>

#include "converter/MainFeXo.h"
#include "converter/StartupGate.h"
#include "installer/Setup.h"
#include "setup/SetupDLG.h"
#include "setup/SetupDLGControls.h"
#include "singleton/Singleton.h"
#include "skin/ClickLabel.h"
#include "skin/FaceButton.h"
#include "skin/MessageBox.h"
#include "tests/support/InstalledSandbox.h"

namespace fexo {
namespace {

// The build output folder with a trailing separator, the form the install record uses for
// "installed here"; several cases below write it as the recorded folder.
const QString kBuildFolder = QStringLiteral(FEXO_BINARY_DIR "/");

// Points FEXO_SYSROOT at a fresh temporary root, drops every singleton so each window reads the
// sandbox's record, and collects messages instead of showing them; TearDown undoes each step.
class GateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sandbox_.isValid());
    // Only the path is made here, not the folder; the wizard test relies on the root still being
    // absent after a cancelled setup.
    root = sandbox_.filePath(QStringLiteral("root"));
    // The old value and whether it was set are both kept, so TearDown can restore it or unset it
    // exactly as it was.
    hadSysroot_ = qEnvironmentVariableIsSet("FEXO_SYSROOT");
    oldSysroot_ = qgetenv("FEXO_SYSROOT");
    qputenv("FEXO_SYSROOT", root.toUtf8());
    // Singletons built under an earlier root or test would otherwise keep their old descriptor and
    // skip reading this sandbox's record.
    TtovSingleton::ReleaseAll();
    // The presenter answers with the message's default button at once, so no dialog blocks the
    // test; the presenter it replaces is kept for TearDown.
    previous_ = SetMessagePresenter([this](const TMessage& message) {
      messages.push_back(message);
      return message.DefaultButton;
    });
  }

  void TearDown() override {
    // The window goes first, while the recording presenter and the sandbox singletons are still in
    // place for anything its destruction does.
    window.reset();
    SetMessagePresenter(previous_);
    TtovSingleton::ReleaseAll();
    if (hadSysroot_) {
      qputenv("FEXO_SYSROOT", oldSysroot_);
    } else {
      qunsetenv("FEXO_SYSROOT");
    }
  }

  // The main window created with the whole gate, as the program creates it.
  Tfrm_MainForm& Create() {
    window = std::make_unique<Tfrm_MainForm>();
    return *window;
  }

  QString root;
  std::vector<TMessage> messages;
  std::unique_ptr<Tfrm_MainForm> window;

 private:
  QTemporaryDir sandbox_;
  bool hadSysroot_ = false;
  QByteArray oldSysroot_;
  TMessagePresenter previous_;
};

// Each case overwrites the record, then builds a window; a null text means the converter opens
// with no message and the window may close, otherwise exactly one Ok message of the given kind and
// text appears and the window stays hidden.
TEST_F(GateTest, EachRecordedInstallationLeadsToItsMessageOrToTheConverter) {
  // The version of this build, so the matching cases follow the build instead of a fixed number.
  const QString thisVersion = QString::fromStdString(TtovSetup::GetFileVersion());
  struct Case {
    const char* name;
    QString version;  // null: no Version element
    QString folder;
    TMessageKind kind;
    const char* text;  // null: the converter opens
  };
  const Case cases[] = {
      {"this version, here", thisVersion, kBuildFolder, TMessageKind::Information, nullptr},
      {"this version without the trailing separator", thisVersion, QStringLiteral(FEXO_BINARY_DIR),
       TMessageKind::Information, nullptr},
      {"another build of this version, here", QStringLiteral("1.0.1.600"), kBuildFolder,
       TMessageKind::Information, nullptr},
      {"this version, elsewhere", thisVersion, QStringLiteral("/opt/tovarel/tovFexo/"),
       TMessageKind::Information,
       "The software is already installed on your system. If you wish to repair it, uninstall it "
       "first with the menu entry \"Uninstall tovFexo\" or, as the administrator, the command: "
       "\"{root}/var/lib/msiexec/tovarel.tovFexo/msiexec\" /X tovarel.tovFexo."},
      {"another major version", QStringLiteral("2.0.0.0"), kBuildFolder, TMessageKind::Error,
       "tovarel.Fexo has determined that a different version of the software is already "
       "installed."},
      {"no version", QString(), kBuildFolder, TMessageKind::Error,
       "tovarel.Fexo has determined that a different version of the software is already "
       "installed."},
      {"an older version", QStringLiteral("1.0.0.999"), kBuildFolder, TMessageKind::Information,
       "Please uninstall the previous version before updating"},
      {"a newer version", QStringLiteral("1.1.0.0"), kBuildFolder, TMessageKind::Information,
       "A more up to date version is already installed on your system"},
  };
  // Cases run in one test, so each iteration clears the messages and the singletons itself before
  // the next record is written.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(test::WriteInstallRecord(root, c.version, c.folder));
    messages.clear();
    Tfrm_MainForm& w = Create();
    if (!c.text) {
      EXPECT_FALSE(w.EarlyExitCode());
      EXPECT_TRUE(messages.empty());
      EXPECT_TRUE(Tfrm_MainForm::TestAccess::CanClose(w));
    } else {
      // An exit code of 0 means the window asks the process to end without an error, after the
      // message.
      EXPECT_EQ(w.EarlyExitCode(), std::optional<int>(0));
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0].Kind, c.kind);
      EXPECT_EQ(messages[0].Text,
                QString::fromUtf8(c.text).replace(QStringLiteral("{root}"), root));
      EXPECT_EQ(messages[0].Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
      EXPECT_FALSE(w.isVisible());
    }
    window.reset();
    // Without this, the next Create would reuse the descriptor read from this case's record.
    TtovSingleton::ReleaseAll();
  }
}

// No record is written, so window creation runs the setup wizard modally inside its constructor.
TEST_F(GateTest, WithoutAnInstallationOnlyTheWizardOpensAndTheProcessIsToEnd) {
  bool sawWizard = false;
  // A zero-delay single shot fires only once an event loop spins, here the wizard's modal loop, so
  // the lambda finds the wizard as the active modal widget and cancels it.
  QTimer::singleShot(0, [&] {
    auto* wizard = qobject_cast<Tfrm_SetupDLG*>(QApplication::activeModalWidget());
    ASSERT_NE(wizard, nullptr) << "no modal setup wizard";
    sawWizard = true;
    EXPECT_EQ(wizard->FrontPanel(), wizard->pnl_theme_wnd_bkgrnd_step1);
    EXPECT_EQ(wizard->ed_InstallPath->text(), root + QStringLiteral("/opt/tovarel/tovFexo"));
    wizard->btn_Cancel->click();
  });
  Tfrm_MainForm& w = Create();
  EXPECT_TRUE(sawWizard);
  EXPECT_EQ(w.EarlyExitCode(), std::optional<int>(0));
  EXPECT_FALSE(w.isVisible());
  EXPECT_TRUE(messages.empty());
  // Cancelling must leave even the sysroot folder uncreated, since SetUp never made it.
  EXPECT_FALSE(std::filesystem::exists(root.toStdString())) << "closing the wizard created files";
}

// The descriptor is read from the recorded build installation; shortcut paths keep their bracketed
// placeholders unexpanded, while setup files already hold full paths under the build folder.
TEST_F(GateTest, TheDescriptorRecordsWhatTheInstallationProvides) {
  ASSERT_TRUE(test::RecordBuildInstalled(root));
  Create();
  SingletonRef<TtovSetup> setup;
  EXPECT_EQ(setup->Vendor, "tovarel");
  EXPECT_EQ(setup->ApplicationName, "tovFexo");
  const std::string here = FEXO_BINARY_DIR "/";
  EXPECT_EQ(setup->SetupFiles,
            (std::vector<std::string>{here + "EULA.html", here + "ReleaseNotes.txt",
                                      here + "tovFeXo.msi"}));
  ASSERT_EQ(setup->Shortcuts.size(), 4u);
  const std::string menu = "[ProgramsPath]/[Vendor]/[ApplicationName]/";
  EXPECT_EQ(setup->Shortcuts[0].FileName, menu + "Fexo Update and Resources.url");
  EXPECT_EQ(setup->Shortcuts[0].Kind, skURL);
  EXPECT_TRUE(setup->Shortcuts[0].URL.starts_with("https://"));
  EXPECT_EQ(setup->Shortcuts[1].FileName, menu + "Fexo Online Documentation.url");
  EXPECT_TRUE(setup->Shortcuts[1].URL.starts_with("https://"));
  EXPECT_EQ(setup->Shortcuts[2].Kind, skLink);
  EXPECT_EQ(setup->Shortcuts[2].FileName, menu + "Release Notes.lnk");
  EXPECT_EQ(setup->Shortcuts[2].Target, "[InstallPath]/ReleaseNotes.txt");
  EXPECT_EQ(setup->Shortcuts[2].WorkingDir, "[InstallPath]");
  EXPECT_EQ(setup->Shortcuts[3].URL, "file://[InstallPath]/EULA.html");
  ASSERT_EQ(setup->AssociatedFiles.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(setup->AssociatedFiles[i].Extension, (std::array{".bmp", ".png", ".jpg"})[i]);
    EXPECT_EQ(setup->AssociatedFiles[i].Caption, "Convert with tovarel.FeXo");
  }
}

TEST_F(GateTest, ASettingsFileThatCannotBeReadIsAnErrorOfTheWindowsCreation) {
  // One record is cut off before its closing element; the other is well-formed but holds "yes"
  // where a boolean flag is expected.
  const std::pair<const char*, const char*> records[] = {
      {"not well-formed", "<setup><Version>1.0.1.610</Version>"},
      {"a flag that is no boolean",
       "<setup><Version>1.0.1.610</Version><CreateMenuShortcut>yes</CreateMenuShortcut></setup>"},
  };
  for (const auto& [name, text] : records) {
    SCOPED_TRACE(name);
    QDir().mkpath(root + QStringLiteral("/var/lib/tovarel/tovFexo"));
    QFile file(root + QStringLiteral("/var/lib/tovarel/tovFexo/setup.xml"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();
    // Creation throws instead of showing a message, so no message is recorded.
    EXPECT_THROW(Create(), SetupError);
    EXPECT_TRUE(messages.empty());
    TtovSingleton::ReleaseAll();
  }
}

TEST_F(GateTest, EveryStartClearsWhatKilledRunsLeft) {
  // The staging folder of a wizard that was killed: its process is gone.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const QString temp = root + QStringLiteral("/tmp");
  const QString stale = temp + QStringLiteral("/tovarel/tovFexo/") + QString::number(gone);
  ASSERT_TRUE(QDir().mkpath(stale));
  QFile staged(stale + QStringLiteral("/tovFeXo"));
  ASSERT_TRUE(staged.open(QIODevice::WriteOnly));
  staged.write("a staged program");
  staged.close();
  ASSERT_TRUE(test::RecordBuildInstalled(root));
  const bool hadTemp = qEnvironmentVariableIsSet("TEMP");
  const QByteArray oldTemp = qgetenv("TEMP");
  // TEMP points at the sandbox only while the window is created, then goes back to its old value
  // or is unset.
  qputenv("TEMP", temp.toUtf8());
  Create();
  if (hadTemp) {
    qputenv("TEMP", oldTemp);
  } else {
    qunsetenv("TEMP");
  }
  // The window's creation must have removed the whole stale pid folder, file included.
  EXPECT_FALSE(QFileInfo::exists(stale));
}

// IsInstalledFolder is called directly; a symlink, a path through "..", the [ExePath] placeholder
// or a missing trailing separator still name the build folder, while a sub-folder, another folder
// or an empty path do not.
TEST_F(GateTest, TheInstalledFolderIsRecognisedHoweverItWasWritten) {
  QTemporaryDir links;
  const QString link = links.filePath(QStringLiteral("build-link"));
  ASSERT_TRUE(QFile::link(QStringLiteral(FEXO_BINARY_DIR), link));
  struct Case {
    QString recorded;
    bool installed;
  };
  const Case cases[] = {
      {kBuildFolder, true},
      {QStringLiteral(FEXO_BINARY_DIR), true},
      {QStringLiteral("[ExePath]"), true},
      {link, true},
      {QStringLiteral(FEXO_BINARY_DIR "/../") +
           QFileInfo(QStringLiteral(FEXO_BINARY_DIR)).fileName(),
       true},
      {QStringLiteral(FEXO_BINARY_DIR "/tests"), false},
      {QStringLiteral("/opt/tovarel/tovFexo"), false},
      {QString(), false},
  };
  // One singleton instance serves every case, with only its InstallPath changed between calls.
  SingletonRef<TtovSetup> setup;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recorded.toStdString());
    setup->InstallPath = c.recorded.toStdString();
    EXPECT_EQ(IsInstalledFolder(*setup), c.installed);
  }
}

}  // namespace
}  // namespace fexo
