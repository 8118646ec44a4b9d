// The installation run with the real installer stand-in, in a sandbox under FEXO_SYSROOT.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "installer/InstallRun.h"
#include "installer/SettingsFile.h"
#include "installer/Setup.h"
#include "platform/FileLock.h"
#include "platform/ResourceStore.h"
#include "platform/msiexec/Journal.h"
#include "resources/EmbeddedFiles.h"
#include "tests/support/InstallCheck.h"
#include "tests/support/InstallerSandbox.h"

namespace fexo {
namespace {

namespace fs = std::filesystem;

TEST(InstallRunRules, PackageNameDropsEveryOccurrenceOfTheExtension) {
  struct Case {
    const char* exe;
    const char* package;
  };
  // As the table shows, a trailing lower-case .exe is dropped as often as it repeats before .msi
  // is added, so a.exe.exe gives a.msi. An upper-case .EXE stays, and another last extension is
  // replaced: a.b.c gives a.b.msi and .hidden gives .msi.
  const Case cases[] = {
      {"tovFeXo.exe", "tovFeXo.msi"}, {"tovFeXo", "tovFeXo.msi"}, {"a.exe.exe", "a.msi"},
      {"A.EXE.exe", "A.EXE.msi"},     {"a.b.c", "a.b.msi"},       {".hidden", ".msi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exe);
    EXPECT_EQ(PackageFileName(c.exe), c.package);
  }
}

TEST(InstallRunRules, CommandLineQuotesValuesTheInstallerWay) {
  // Each value is quoted and its inner quotes doubled, so say "hi" becomes "say ""hi""". Two
  // spaces follow the program, the two booleans become the menu and desktop flags as 1 or 0, and
  // ALLUSERS=1 ends both lines.
  EXPECT_EQ(InstallerCommandLine("/usr/bin/msiexec", "/tmp/t/tovFeXo.msi", "/opt/say \"hi\"", true,
                                 false),
            "\"/usr/bin/msiexec\"  /I \"/tmp/t/tovFeXo.msi\" TARGETDIR=\"/opt/say \"\"hi\"\"\" "
            "DOMENUSHORTCUT=1 DODESKTOPSHORTCUT=0 ALLUSERS=1");
  EXPECT_EQ(InstallerCommandLine("m", "p", "", false, true),
            "\"m\"  /I \"p\" TARGETDIR=\"\" DOMENUSHORTCUT=0 DODESKTOPSHORTCUT=1 ALLUSERS=1");
}

class InstallRunTest : public test::InstallerSandbox {
 protected:
  void SetUp() override {
    InstallerSandbox::SetUp();
    const char* saved = std::getenv("FEXO_MSIEXEC");
    savedMsiexec_ = saved ? std::optional<std::string>(saved) : std::nullopt;
    SetEnv("FEXO_MSIEXEC", std::string(FEXO_BINARY_DIR) + "/msiexec");

    ResourceStore& store = ResourceStore::Instance();
    // The store is one process-wide instance, so it is cleared and refilled with the same three
    // resources before each test.
    store.Clear();
    RegisterEmbeddedResource(store, "EULA", "HTML", "EULA.html");
    RegisterEmbeddedResource(store, "ReleaseNotes", "TXT", "ReleaseNotes.txt");
    RegisterEmbeddedResource(store, "tovFeXo", "MSI", "tovFeXo.msi");

    // The program to install: a script that writes down how it was started.
    bin_ = fs::path(Root()) / "bin";
    // The program to install writes how it was started into ran.txt, which later shows what a menu
    // entry's Exec line ran.
    WriteFile((bin_ / "tovFeXo").string(), test::RecordingProgram(Ran()));
    fs::permissions(bin_ / "tovFeXo", fs::perms::owner_all);

    setup_ = TtovSingleton::Create<TtovSetup>();
    setup_->Vendor = "tovarel";
    setup_->ApplicationName = "tovFexo";
    // The trailing slash is needed because file names are appended to ExePath directly.
    setup_->ExePath = bin_.string() + "/";
    setup_->ExeName = "tovFeXo";
    for (const char* name : {"EULA.html", "ReleaseNotes.txt", "tovFeXo.msi"})
      setup_->AddSetupFile(setup_->ExePath + name);
    // The placeholders are expanded when installing, yet the saved settings keep them as written.
    setup_->InstallPath = "[ProgramFilesPath]/[Vendor]/[ApplicationName]";
    setup_->CreateMenuShortcut = true;
    // Yields one handler per event kind. Each event checks that the sender is this setup and
    // appends, for example, " P20" to events_.
    const auto record = [this](char kind) {
      return [this, kind](TtovSetup* sender, const std::string& text, int percent) {
        EXPECT_EQ(sender, setup_);
        events_ += (events_.empty() ? "" : " ") + std::string(1, kind) + std::to_string(percent);
        texts_.push_back(text);
      };
    };
    setup_->OnProgress = record('P');
    setup_->OnCompleted = record('C');
    setup_->OnError = record('E');
  }

  // Restores or unsets FEXO_MSIEXEC so an installer swapped by one test does not reach the next.
  void TearDown() override {
    ResourceStore::Instance().Clear();
    if (savedMsiexec_)
      SetEnv("FEXO_MSIEXEC", *savedMsiexec_);
    else
      UnsetEnv("FEXO_MSIEXEC");
    InstallerSandbox::TearDown();
  }

  fs::path Ran() const { return fs::path(Root()) / "ran.txt"; }
  fs::path Temp() const { return fs::path(Root()) / "tmp"; }
  // Each run stages into a folder named after its process.
  fs::path Staging() const { return Temp() / "tovarel/tovFexo" / std::to_string(getpid()); }
  fs::path ProgramFiles() const { return fs::path(Root()) / "opt"; }
  fs::path Menu() const {
    return fs::path(Root()) / "usr/local/share/applications/tovarel/tovFexo";
  }

  // An installer stand-in that writes down its arguments and succeeds.
  fs::path RecordingInstaller() {
    fs::path script = fs::path(Root()) / "fake-msiexec";
    WriteFile(script.string(), test::RecordingProgram(Ran()));
    fs::permissions(script, fs::perms::owner_all);
    // With FEXO_MSIEXEC pointing here, the run calls this script, which writes its arguments into
    // ran.txt one per line instead of installing.
    SetEnv("FEXO_MSIEXEC", script.string());
    return script;
  }

  TtovSetup* setup_ = nullptr;
  fs::path bin_;
  std::string events_;
  std::vector<std::string> texts_;
  // nullopt means FEXO_MSIEXEC was unset before the test.
  std::optional<std::string> savedMsiexec_;
};

// Each of the five steps reports a progress at its start and a completion at its end, in steps of
// 20, which gives ten events.
TEST_F(InstallRunTest, ASuccessfulRunInstallsReportsTenEventsAndLeavesNoStagedFile) {
  // A folder name that a shell, the command line or a desktop entry could misread.
  setup_->InstallPath = "[ProgramFilesPath]/[Vendor]/tov \"Fe\" $Xo #1";
  // The placeholders expand to the sandbox's opt folder and the vendor name, with the quotes,
  // dollar sign and hash kept.
  const fs::path target = ProgramFiles() / "tovarel/tov \"Fe\" $Xo #1";
  // Taken before installing so the uninstall below can be shown to leave the root exactly as it
  // was.
  const auto before = test::Snapshot(Root());

  setup_->Install();

  EXPECT_EQ(events_, "P0 C20 P20 C40 P40 C60 P60 C80 P80 C100");
  const std::vector<std::string> steps = {
      "Saving setup settings: " + Staging().string(), "Copying the application to temporary folder",
      "Extracting setup files", "Executing .msi Installer", "Cleaning up the temporary folder"};
  // texts_ holds two entries per step, so i / 2 picks the step: events 6 and 7 both carry
  // "Executing .msi Installer".
  for (std::size_t i = 0; i < texts_.size(); ++i)
    EXPECT_EQ(texts_[i], steps[i / 2]) << "event " << i;
  EXPECT_TRUE(setup_->CleanupItems.empty());
  // The whole temporary folder must be empty, so the vendor's folder under it is removed as well
  // as this run's staging.
  EXPECT_TRUE(fs::is_empty(Temp())) << "staged files remain";

  EXPECT_EQ(test::ReadText(target / "EULA.html"),
            test::ReadText(fs::path(FEXO_SOURCE_DIR) / "resources/EULA.html"));
  EXPECT_TRUE(fs::exists(target / "ReleaseNotes.txt"));
  // The installed settings file is the staged one: the placeholders stay unexpanded.
  const auto settings = SettingsReader::FromFile(setup_->SettingsFilePath());
  EXPECT_EQ(settings.GetNodeText("InstallPath"), "[ProgramFilesPath]/[Vendor]/tov \"Fe\" $Xo #1");
  EXPECT_EQ(settings.GetNodeText("CreateMenuShortcut"), "True");
  for (const fs::path& entry : test::DesktopEntriesBelow(Root()))
    EXPECT_EQ(test::ValidateDesktopEntry(entry), "");
  const auto convert = test::ReadDesktopEntry(Menu() / "convert.desktop");
  // Runs the convert entry's Exec with one file. The recorded program path and argument show the
  // odd folder name reached the program intact.
  EXPECT_EQ(platform::RunProgram(test::ExecArguments(convert.at("Exec"), "/p/x.png"), "convert"),
            0);
  EXPECT_EQ(test::ReadText(Ran()), (target / "tovFeXo").string() + "\n/p/x.png\n");
  fs::remove(Ran());

  // The start-up check now finds this version installed where it was put.
  EXPECT_EQ(setup_->CheckInstallState(), isSameInstalled);

  // Removal through the start-menu entry takes it all away, and a new run installs again.
  std::string said;
  // Answers yes to the uninstall prompt, and on failure prints what it said.
  ASSERT_EQ(test::RunUninstallEntry(Menu() / "uninstall.desktop", "yes", said), 0) << said;
  EXPECT_EQ(test::Snapshot(Root()), before);
  EXPECT_EQ(setup_->CheckInstallState(), isNotInstalled);
  events_.clear();
  // A second install after removal must report the same ten events.
  setup_->Install();
  EXPECT_EQ(events_, "P0 C20 P20 C40 P40 C60 P60 C80 P80 C100");
}

// Each case breaks one step. The failing step reports E at the middle of its range and the run
// goes on. A failed copy also makes the installer step fail at E70, and a foreign file in the
// vendor's temporary folder fails only the clean-up, at E90.
TEST_F(InstallRunTest, FailedStepsAreReportedAndTheRunGoesOn) {
  struct Case {
    const char* what;
    std::function<void()> prepare;
    const char* events;
  };
  const Case cases[] = {
      {"the copy fails", [this] { setup_->ExeName = "missing"; },
       "P0 C20 P20 E30 P40 C60 P60 E70 P80 C100"},
      {"the second setup file has no resource",
       [this] {
         setup_->SetupFiles = {setup_->ExePath + "EULA.html", setup_->ExePath + "Nothing.txt",
                               setup_->ExePath + "tovFeXo.msi"};
       },
       "P0 C20 P20 C40 P40 E50 P60 E70 P80 C100"},
      {"the install folder cannot be created",
       [this] {
         // A plain file named blocked stands where the install path needs a folder.
         WriteFile((ProgramFiles() / "blocked").string(), "x");
         setup_->InstallPath = "[ProgramFilesPath]/blocked/tovFexo";
       },
       "P0 C20 P20 C40 P40 C60 P60 E70 P80 C100"},
      {"the vendor's temporary folder holds another product's file",
       [this] { WriteFile((Temp() / "tovarel/other.txt").string(), "x"); },
       "P0 C20 P20 C40 P40 C60 P60 C80 P80 E90"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare();
    const auto before = test::Snapshot(Root());
    events_.clear();
    setup_->Install();
    EXPECT_EQ(events_, c.events);
    // Whatever failed, no staged file stays and a failed installation leaves nothing behind.
    EXPECT_FALSE(fs::exists(Staging()));
    // The root must match its snapshot only when the installer step did not complete; after C80,
    // installed files rightly remain.
    if (std::string(c.events).find("C80") == std::string::npos) {
      EXPECT_EQ(test::Snapshot(Root()), before);
    }
    EXPECT_TRUE(setup_->CleanupItems.empty());
    // Tears down and rebuilds the fixture so each case starts from a fresh setup and store.
    TearDown();
    SetUp();
  }
}

TEST_F(InstallRunTest, TheInstallerGetsTheExpandedFolderAndThePackageNamedAfterTheExecutable) {
  RecordingInstaller();
  setup_->ExeName = "a.exe.exe";
  fs::copy_file(bin_ / "tovFeXo", bin_ / "a.exe.exe");
  setup_->InstallPath = "[ProgramFilesPath]/say \"hi\"";
  setup_->CreateDesktopShortcut = true;
  std::vector<std::string> stagedDuringRun;
  // At 60 extraction has completed, so the staging folder is listed then. It and the vendor's
  // temporary folder must be readable by the owner alone.
  setup_->OnCompleted = [&](TtovSetup*, const std::string&, int percent) {
    if (percent == 60) {
      for (const auto& e : fs::directory_iterator(Staging()))
        stagedDuringRun.push_back(e.path().filename().string());
      std::sort(stagedDuringRun.begin(), stagedDuringRun.end());
      EXPECT_EQ(fs::status(Staging()).permissions(), fs::perms::owner_all);
      EXPECT_EQ(fs::status(Temp() / "tovarel").permissions(), fs::perms::owner_all);
    }
  };
  setup_->Install();
  // Besides the three setup files and the renamed program, staging holds setup.xml and
  // tovFeXo.png.
  EXPECT_EQ(stagedDuringRun, (std::vector<std::string>{"EULA.html", "ReleaseNotes.txt", "a.exe.exe",
                                                       "setup.xml", "tovFeXo.msi", "tovFeXo.png"}));
  // Each argument is its own line: the package a.msi is named after a.exe.exe, and the folder is
  // expanded with its quotes undoubled.
  EXPECT_EQ(test::ReadText(Ran()),
            std::string(Root()) + "/fake-msiexec\n/I\n" + Staging().string() +
                "/a.msi\nTARGETDIR=" + ProgramFiles().string() +
                "/say \"hi\"\nDOMENUSHORTCUT=1\nDODESKTOPSHORTCUT=1\nALLUSERS=1\n");
}

// An installer that cannot start throws SetupError out of Install with the full command line and
// error code 2. No E event is sent, and the staged package stays.
TEST_F(InstallRunTest, ErrorsThatEndTheRunReachTheCaller) {
  // The installer cannot be started: the message names the command line; staged files stay.
  SetEnv("FEXO_MSIEXEC", Root() + "/no-such-msiexec");
  try {
    setup_->Install();
    FAIL() << "no error";
  } catch (const SetupError& e) {
    const std::string expected =
        "Failed to execute \"\"" + Root() + "/no-such-msiexec\"  /I \"" + Staging().string() +
        "/tovFeXo.msi\" TARGETDIR=\"" + ProgramFiles().string() +
        "/tovarel/tovFexo\" DOMENUSHORTCUT=1 DODESKTOPSHORTCUT=0 ALLUSERS=1\", error code: 2";
    EXPECT_EQ(e.what(), expected);
  }
  EXPECT_EQ(events_, "P0 C20 P20 C40 P40 C60 P60");
  EXPECT_TRUE(fs::exists(Staging() / "tovFeXo.msi"));
}

TEST_F(InstallRunTest, AKilledRunsStagingIsClearedAndAFailedStepSaysWhy) {
  // The staging folder of a wizard that was killed (its process is gone), and a live one's.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const fs::path stale = Temp() / "tovarel/tovFexo" / std::to_string(gone);
  const fs::path live = Temp() / "tovarel/tovFexo" / std::to_string(getppid());
  for (const char* name : {"setup.xml", "tovFeXo.msi", ".tovFeXo.a1B2c3"})
    WriteFile((stale / name).string(), "x");
  WriteFile((live / "setup.xml").string(), "x");
  // A file of the user's where the release notes go makes the installer refuse.
  const fs::path notes = ProgramFiles() / "tovarel/tovFexo/ReleaseNotes.txt";
  // A user's file where the release notes go makes the installer step fail while the other steps
  // go on.
  WriteFile(notes.string(), "mine");
  std::vector<std::string> reasons;
  setup_->OnError = [&](TtovSetup* sender, const std::string&, int percent) {
    events_ += " E" + std::to_string(percent);
    reasons.push_back(sender->StepFailure);
  };

  setup_->Install();
  // The clean-up completes at C100 although another run's folder remains.
  EXPECT_EQ(events_, "P0 C20 P20 C40 P40 C60 P60 E70 P80 C100")
      << "a live run's staging folder is no failure of this one";
  ASSERT_EQ(reasons.size(), 1u);
  EXPECT_EQ(reasons[0],
            "\"" + notes.string() +
                "\" already exists and was not installed by this package; it is left as "
                "it is: move it away or choose another folder (error 1603)");
  EXPECT_EQ(test::ReadText(notes), "mine");
  // The stale folder is removed whole, hidden file included, while the live run's file stays.
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(live / "setup.xml"));
  EXPECT_FALSE(fs::exists(Staging()));
}

TEST_F(InstallRunTest, AnInstallerKilledPartWayIsSaidToBeStoppedAndTheNextRunInstalls) {
  const auto before = test::Snapshot(Root());
  std::string reason;
  setup_->OnError = [&](TtovSetup* sender, const std::string&, int percent) {
    events_ += " E" + std::to_string(percent);
    reason = sender->StepFailure;
  };
  // Killed with its first file in place, as `kill -9` or a power cut would end it.
  SetEnv("FEXO_MSIEXEC_STOP_AFTER", "9");
  setup_->Install();
  UnsetEnv("FEXO_MSIEXEC_STOP_AFTER");
  EXPECT_EQ(events_, "P0 C20 P20 C40 P40 C60 P60 E70 P80 C100");
  EXPECT_EQ(reason,
            "the installer was stopped (killed by signal 9, SIGKILL); the next installation "
            "undoes what it had begun");
  // The installer's journal stays so the next run can undo the part-done installation.
  EXPECT_TRUE(fs::exists(fs::path(Root()) / "var/lib/msiexec.journal"));

  events_.clear();
  setup_->Install();
  EXPECT_EQ(events_, "P0 C20 P20 C40 P40 C60 P60 C80 P80 C100");
  std::string said;
  ASSERT_EQ(test::RunUninstallEntry(Menu() / "uninstall.desktop", "yes", said), 0) << said;
  EXPECT_EQ(test::Snapshot(Root()), before);
}

TEST_F(InstallRunTest, WhatKilledRunsLeftIsClearedWhereItIsProvablyTheirs) {
  // The staging folder of a wizard that was killed (its process is gone), and a live one's.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const fs::path stale = Temp() / "tovarel/tovFexo" / std::to_string(gone);
  const fs::path live = Temp() / "tovarel/tovFexo" / std::to_string(getppid());
  WriteFile((stale / "tovFeXo").string(), "a staged program");
  WriteFile((live / "tovFeXo").string(), "a staged program");
  // An installer killed while it copied the program: its journal lists the file, and the copy
  // cut short lies beside it under its hidden name. Beside the licence lies a link by that name,
  // and the user's own file that the journal does not list.
  const fs::path target = ProgramFiles() / "tovarel/tovFexo";
  using msiexec::JournalEntry;
  // The journal of the killed run lists the three folders and two files it had begun.
  const msiexec::Journal killed{
      msiexec::Action::kInstall,
      "tovarel.tovFexo",
      {{JournalEntry::Kind::kFolder, ProgramFiles().string()},
       {JournalEntry::Kind::kFolder, (ProgramFiles() / "tovarel").string()},
       {JournalEntry::Kind::kFolder, target.string()},
       {JournalEntry::Kind::kFile, (target / "EULA.html").string()},
       {JournalEntry::Kind::kFile, (target / "tovFeXo").string()}}};
  WriteFile(Root() + "/var/lib/msiexec.journal", msiexec::JournalText(killed));
  const fs::path cutShort = msiexec::TemporaryBeside((target / "tovFeXo").string());
  WriteFile(cutShort.string(), "the first half of a program");
  // A link at the licence's temporary name must survive, as checked below.
  fs::create_symlink(target / "tovFeXo", msiexec::TemporaryBeside((target / "EULA.html").string()));
  // A temporary name beside a file the journal does not list belongs to the user and must stay.
  const fs::path mine = msiexec::TemporaryBeside((target / "notes.txt").string());
  WriteFile(mine.string(), "mine");

  // While an installer runs, its temporaries are its own.
  auto lock = platform::ExclusiveFileLock::TryAcquireFolder(Root() + "/var/lib");
  ASSERT_TRUE(lock.Held());
  EXPECT_EQ(ClearLeftoversOfKilledRuns(*setup_), std::vector<std::string>{stale.string()});
  EXPECT_TRUE(fs::exists(cutShort));
  lock.Release();
  // As root, the cut-short copy is given another owner, and then nothing is cleared.
  if (geteuid() == 0) {
    // Another user's file by that name is not the installer's.
    ASSERT_EQ(lchown(cutShort.c_str(), 65534, 65534), 0);
    EXPECT_TRUE(ClearLeftoversOfKilledRuns(*setup_).empty());
    ASSERT_EQ(lchown(cutShort.c_str(), 0, 0), 0);
  }
  // With the lock released and the owner restored, the cut-short copy is the only path cleared.
  EXPECT_EQ(ClearLeftoversOfKilledRuns(*setup_), std::vector<std::string>{cutShort.string()});
  EXPECT_FALSE(fs::exists(cutShort));
  EXPECT_TRUE(fs::is_symlink(msiexec::TemporaryBeside((target / "EULA.html").string())));
  EXPECT_EQ(test::ReadText(mine), "mine");
  EXPECT_TRUE(fs::exists(live / "tovFeXo"));
  // Leftovers are cleared, but undoing the journal is left to the next installer run.
  EXPECT_TRUE(fs::exists(Root() + "/var/lib/msiexec.journal")) << "the installer's to undo";

  // The next installation undoes the rest and installs.
  setup_->Install();
  EXPECT_EQ(events_, "P0 C20 P20 C40 P40 C60 P60 C80 P80 C100");
  EXPECT_FALSE(fs::exists(Root() + "/var/lib/msiexec.journal"));
  EXPECT_EQ(test::ReadText(mine), "mine");
}

TEST_F(InstallRunTest, WhileAnotherInstallationRunsTheInstallerStepFailsAndSaysWhy) {
  // Holding the var/lib lock stands in for another installation in progress.
  const auto lock = platform::ExclusiveFileLock::TryAcquireFolder(Root() + "/var/lib");
  ASSERT_TRUE(lock.Held());
  const auto before = test::Snapshot(Root());
  std::string reason;
  setup_->OnError = [&](TtovSetup* sender, const std::string&, int percent) {
    events_ += " E" + std::to_string(percent);
    reason = sender->StepFailure;
  };
  setup_->Install();
  EXPECT_EQ(events_, "P0 C20 P20 C40 P40 C60 P60 E70 P80 C100");
  EXPECT_EQ(reason,
            "another installation is in progress; wait for it to finish, then try again (error "
            "1618)");
  // The installer step fails at E70, yet the run leaves the root unchanged.
  EXPECT_EQ(test::Snapshot(Root()), before);
}

TEST_F(InstallRunTest, AStagingFolderThatIsALinkOrAnotherUsersIsNeverUsed) {
  const fs::path elsewhere = fs::path(Root()) / "elsewhere";
  fs::create_directories(elsewhere);
  // The vendor's temporary folder is made a link to another folder.
  fs::create_directory_symlink(elsewhere, Temp() / "tovarel");
  // Install throws after P0 and writes nothing through the link.
  EXPECT_THROW(setup_->Install(), SetupError);
  EXPECT_EQ(events_, "P0");
  EXPECT_TRUE(fs::is_empty(elsewhere)) << "files were written through the link";

  // The second half needs root, because only root can give the folder to another owner.
  if (geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  fs::remove(Temp() / "tovarel");
  fs::create_directories(Temp() / "tovarel/tovFexo");
  ASSERT_EQ(chown((Temp() / "tovarel/tovFexo").c_str(), 65534, 65534), 0);
  events_.clear();
  EXPECT_THROW(setup_->Install(), SetupError);
  EXPECT_EQ(events_, "P0");
  // The folder owned by another user is left empty, so nothing was staged in it.
  EXPECT_TRUE(fs::is_empty(Temp() / "tovarel/tovFexo"));
}

}  // namespace
}  // namespace fexo
