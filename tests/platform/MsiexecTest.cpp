// The installer stand-in run as a real process on our package, in a sandbox under FEXO_SYSROOT.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

#include "platform/FileLock.h"
#include "platform/Process.h"
#include "resources/EmbeddedFiles.h"
#include "tests/support/ConvertTestSupport.h"
#include "tests/support/InstallCheck.h"

namespace fexo::test {
namespace {

constexpr int k1602 = 1602 & 0xFF, k1603 = 1603 & 0xFF, k1605 = 1605 & 0xFF, k1619 = 1619 & 0xFF,
              k1639 = 1639 & 0xFF;

// The entries DOMENUSHORTCUT=1 adds; the uninstall and "Convert with" entries are always there.
const char* const kMenuEntries[] = {"tovFexo.desktop", "release-notes.desktop",
                                    "update-and-resources.desktop", "online-documentation.desktop",
                                    "eula.desktop"};

class MsiexecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"FEXO_SYSROOT", "HOME", "XDG_DESKTOP_DIR"}) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    // The installer syncs its journal at every step; in memory that costs nothing, so the table
    // of kill points stays quick while other builds keep the disk busy.
    const fs::path base =
        access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "fexo-msiexec-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    sys_ = root_ / "sys";
    fs::create_directory(sys_);
    // Every machine has its all-users data folder; the installer keeps its journal there.
    fs::create_directories(sys_ / "var/lib");
    setenv("FEXO_SYSROOT", sys_.c_str(), 1);
    setenv("HOME", "/home/tester", 1);
    unsetenv("XDG_DESKTOP_DIR");
    Stage();
  }

  void TearDown() override {
    fs::remove_all(root_);
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

  // What the installation run puts beside the package.
  void Stage() {
    fs::create_directories(StageDir());
    const auto package = FindEmbeddedFile("tovFeXo.msi");
    ASSERT_FALSE(package.empty()) << "the package document is not embedded";
    std::ofstream(StageDir() / "tovFeXo.msi", std::ios::binary)
        .write(reinterpret_cast<const char*>(package.data()),
               static_cast<std::streamsize>(package.size()));
    std::ofstream(StageDir() / "tovFeXo") << RecordingProgram(Ran());
    fs::permissions(StageDir() / "tovFeXo",
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    std::ofstream(StageDir() / "EULA.html") << "<p>licence</p>";
    std::ofstream(StageDir() / "ReleaseNotes.txt") << "notes";
    std::ofstream(StageDir() / "setup.xml") << "<setup/>";
    std::ofstream(StageDir() / "tovFeXo.png") << "icon";
  }

  fs::path StageDir() const { return root_ / "stage"; }
  fs::path Ran() const { return root_ / "ran.txt"; }
  std::string Package() const { return (StageDir() / "tovFeXo.msi").string(); }
  fs::path Target() const { return sys_ / "opt/tovarel/tovFexo"; }
  fs::path Menu() const { return sys_ / "usr/local/share/applications/tovarel/tovFexo"; }
  fs::path Desktop() const { return sys_ / "home/tester/Desktop"; }
  fs::path Settings() const { return sys_ / "var/lib/tovarel/tovFexo/setup.xml"; }
  fs::path Record() const { return sys_ / "var/lib/msiexec/tovarel.tovFexo/record.xml"; }

  static int Msiexec(std::vector<std::string> args) {
    args.insert(args.begin(), std::string(FEXO_BINARY_DIR) + "/msiexec");
    return platform::RunProgram(args, "msiexec");
  }
  int Install(const fs::path& target, bool menu, bool desktop) const {
    return Msiexec({"/I", Package(), "TARGETDIR=" + target.string(),
                    std::string("DOMENUSHORTCUT=") + (menu ? "1" : "0"),
                    std::string("DODESKTOPSHORTCUT=") + (desktop ? "1" : "0"), "ALLUSERS=1"});
  }

  // Runs the stand-in with `env` added to its environment; what it writes to stderr is kept in
  // Said(). The result is the exit status, or 128 + the signal that ended it.
  int MsiexecWith(const std::vector<std::string>& args,
                  const std::vector<std::pair<std::string, std::string>>& env = {}) const {
    const std::string said = (root_ / "said.txt").string();
    const pid_t pid = fork();
    if (pid == 0) {
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      const int fd = open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 2);
      std::vector<char*> argv;
      const std::string program = std::string(FEXO_BINARY_DIR) + "/msiexec";
      argv.push_back(const_cast<char*>(program.c_str()));
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::string Said() const { return ReadText(root_ / "said.txt"); }
  std::vector<std::string> InstallArgs(const fs::path& target) const {
    return {"/I", Package(), "TARGETDIR=" + target.string(), "DOMENUSHORTCUT=1",
            "DODESKTOPSHORTCUT=1"};
  }

  // Starts the entry's command with a chosen file and returns what the program recorded.
  std::string Launch(const fs::path& entry, const std::string& file = "/pics/a b.png") const {
    fs::remove(Ran());
    const auto keys = ReadDesktopEntry(entry);
    EXPECT_EQ(platform::RunProgram(ExecArguments(keys.at("Exec"), file), "launch"), 0);
    return ReadText(Ran());
  }

  // Starts an installation into `target` whose menu refresh, the last step before the record,
  // waits: when this returns every file is in place. The installer leads a process group of its
  // own; the result is its id.
  pid_t StartInstallationStoppingInTheRefresh(const fs::path& target) const {
    const fs::path tools = root_ / "tools";
    const fs::path marker = root_ / "refresh-started";
    fs::create_directories(tools);
    std::ofstream(tools / "update-desktop-database")
        << "#!/bin/sh\n[ -e '" << marker.string() << "' ] && exit 0\ntouch '" << marker.string()
        << "'\nexec sleep 20\n";
    fs::permissions(tools / "update-desktop-database", fs::perms::owner_all);
    fs::remove(marker);
    const pid_t pid = fork();
    if (pid == 0) {
      setpgid(0, 0);
      const std::string path =
          tools.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
      setenv("PATH", path.c_str(), 1);
      const std::string msiexec = std::string(FEXO_BINARY_DIR) + "/msiexec";
      const std::string targetDir = "TARGETDIR=" + target.string();
      execl(msiexec.c_str(), "msiexec", "/I", Package().c_str(), targetDir.c_str(),
            "DODESKTOPSHORTCUT=1", static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 2000 && !fs::exists(marker); ++i) usleep(10000);
    EXPECT_TRUE(fs::exists(marker)) << "the installation never reached the refresh";
    return pid;
  }

  fs::path root_;  // holds the staged package, the program's record and sys_
  fs::path sys_;   // FEXO_SYSROOT: everything the installer may touch
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(MsiexecTest, InstallPutsEverythingInPlaceAndRemovalTakesExactlyThatAway) {
  const auto before = Snapshot(sys_);
  ASSERT_EQ(Install(Target(), true, true), 0);

  EXPECT_EQ(ReadText(Target() / "EULA.html"), "<p>licence</p>");
  EXPECT_EQ(ReadText(Target() / "ReleaseNotes.txt"), "notes");
  EXPECT_EQ(ReadText(Settings()), "<setup/>");
  EXPECT_NE(fs::status(Target() / "tovFeXo").permissions() & fs::perms::owner_exec,
            fs::perms::none);
  EXPECT_TRUE(fs::is_regular_file(Record()));
  for (const char* name : kMenuEntries) EXPECT_TRUE(fs::exists(Menu() / name)) << name;
  EXPECT_TRUE(fs::exists(Desktop() / "tovFexo.desktop"));
  for (const fs::path& entry : DesktopEntriesBelow(sys_))
    EXPECT_EQ(ValidateDesktopEntry(entry), "");

  // The context-menu entry: for every picture type the program reads (the ones of its first
  // release among them), hidden from the menu, runs the program on the file.
  const auto convert = ReadDesktopEntry(Menu() / "convert.desktop");
  EXPECT_EQ(convert.at("Name"), "Convert with tovarel.FeXo...");
  const std::string types = ";" + convert.at("MimeType");
  for (const char* type : {"image/bmp", "image/png", "image/jpeg", "image/x-portable-pixmap",
                           "image/vnd.microsoft.icon", "image/x-icns", "image/x-xpixmap"}) {
    EXPECT_NE(types.find(";" + std::string(type) + ";"), std::string::npos) << type;
  }
  EXPECT_EQ(convert.at("NoDisplay"), "true");
  EXPECT_EQ(Launch(Menu() / "convert.desktop"),
            (Target() / "tovFeXo").string() + "\n/pics/a b.png\n");
  // Documents and pages open through the desktop's opener; launchers refuse Link entries.
  EXPECT_EQ(ExecArguments(ReadDesktopEntry(Menu() / "eula.desktop").at("Exec"), ""),
            (std::vector<std::string>{"xdg-open", (Target() / "EULA.html").string()}));
  EXPECT_EQ(ExecArguments(ReadDesktopEntry(Menu() / "update-and-resources.desktop").at("Exec"), "")
                .front(),
            "xdg-open");
  for (const fs::path& entry : DesktopEntriesBelow(sys_)) {
    SCOPED_TRACE(entry.string());
    const auto keys = ReadDesktopEntry(entry);
    EXPECT_EQ(keys.at("Type"), "Application");
    EXPECT_EQ(keys.at("Icon"), (Target() / "tovFeXo.png").string());
    EXPECT_TRUE(keys.contains("Categories"));
  }

  // The uninstall entry is the way out: its dialog asks first, then removes and says so.
  std::string said;
  const auto installed = Snapshot(sys_);
  EXPECT_EQ(RunUninstallEntry(Menu() / "uninstall.desktop", "no", said), k1602) << said;
  EXPECT_NE(said.find("\"Uninstall tovFexo\": Do you want to remove tovFexo"), std::string::npos)
      << said;
  EXPECT_EQ(Snapshot(sys_), installed);
  EXPECT_EQ(RunUninstallEntry(Menu() / "uninstall.desktop", "yes", said), 0) << said;
  EXPECT_NE(said.find("(information) \"Uninstall tovFexo\": tovFexo has been removed"),
            std::string::npos)
      << said;
  EXPECT_EQ(Snapshot(sys_), before);

  EXPECT_EQ(Install(Target(), true, false), 0) << "a new installation after the removal";
}

TEST_F(MsiexecTest, TheCommandLineIsInstalledBesideTheProgramWhenStaged) {
  // Staged without it (the fixture's default), the package installs the program alone.
  ASSERT_EQ(Install(Target(), false, false), 0);
  EXPECT_FALSE(fs::exists(Target() / "tovFeXo-cli"));
  ASSERT_EQ(Msiexec({"/X", Package()}), 0);

  std::ofstream(StageDir() / "tovFeXo-cli") << "#!/bin/sh\n";
  const auto before = Snapshot(sys_);
  ASSERT_EQ(Install(Target(), false, false), 0);
  EXPECT_NE(fs::status(Target() / "tovFeXo-cli").permissions() & fs::perms::owner_exec,
            fs::perms::none);
  ASSERT_EQ(Msiexec({"/X", Package()}), 0);
  EXPECT_EQ(Snapshot(sys_), before);
}

TEST_F(MsiexecTest, ShortcutPropertiesChooseTheEntries) {
  struct Case {
    bool menu;
    bool desktop;
  };
  const auto before = Snapshot(sys_);
  for (const Case c :
       {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
    SCOPED_TRACE(testing::Message() << "menu " << c.menu << ", desktop " << c.desktop);
    ASSERT_EQ(Install(Target(), c.menu, c.desktop), 0);
    for (const char* name : kMenuEntries) EXPECT_EQ(fs::exists(Menu() / name), c.menu) << name;
    EXPECT_EQ(fs::exists(Desktop() / "tovFexo.desktop"), c.desktop);
    EXPECT_TRUE(fs::exists(Menu() / "convert.desktop"));
    EXPECT_TRUE(fs::exists(Menu() / "uninstall.desktop"));
    ASSERT_EQ(Msiexec({"/X", Package()}), 0);
    EXPECT_EQ(Snapshot(sys_), before);
  }
}

TEST_F(MsiexecTest, NoFolderNameChangesTheCommandAnEntryRuns) {
  const char* const names[] = {"say \"hi\" $HOME", "back\\slash 'single' `tick` ;&|*?",
                               "new\nline\ttab", "Bilder \xC3\xA4 #(x)"};
  const std::string gio = platform::FindProgramOnPath("gio");
  const auto before = Snapshot(sys_);
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const fs::path target = sys_ / "opt" / name;
    ASSERT_EQ(Install(target, true, true), 0);
    const std::string expected = (target / "tovFeXo").string() + "\n/pics/a b.png\n";
    for (const fs::path& entry :
         {Menu() / "convert.desktop", Menu() / "tovFexo.desktop", Desktop() / "tovFexo.desktop"}) {
      SCOPED_TRACE(entry.string());
      EXPECT_EQ(ValidateDesktopEntry(entry), "");
      const bool takesFile = entry.filename() == "convert.desktop";
      EXPECT_EQ(Launch(entry), takesFile ? expected : (target / "tovFeXo").string() + "\n");
      const auto keys = ReadDesktopEntry(entry);
      if (keys.contains("Path")) {
        EXPECT_EQ(keys.at("Path"), target.string());
      }
      // The desktop's own launcher agrees.
      if (!gio.empty() && takesFile) {
        fs::remove(Ran());
        EXPECT_EQ(platform::RunProgram({gio, "launch", entry.string(), "/pics/a b.png"}, "gio"), 0);
        for (int i = 0; i < 500 && ReadText(Ran()) != expected; ++i) usleep(20000);
        EXPECT_EQ(ReadText(Ran()), expected);
      }
    }
    ASSERT_EQ(Msiexec({"/X", "tovarel.tovFexo"}), 0);
    EXPECT_EQ(Snapshot(sys_), before);
  }
}

TEST_F(MsiexecTest, AnyFailureUndoesEveryChange) {
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::string target;
  };
  const std::string target = Target().string();
  const Case cases[] = {
      {"folder below a file", [&] { std::ofstream(sys_ / "opt") << "x"; },
       (sys_ / "opt/tovFexo").string()},
      {"settings folder blocked after the program files are in",
       [&] { std::ofstream(sys_ / "var/lib/tovarel") << "x"; }, target},
      {"a file of the user's where the licence goes",
       [&] {
         fs::create_directories(Target());
         std::ofstream(Target() / "EULA.html") << "older licence";
       },
       target},
      {"source file missing", [&] { fs::remove(StageDir() / "ReleaseNotes.txt"); }, target},
      {"relative folder", [] {}, "opt/tovFexo"},
      {"control character", [] {}, target + "\x01"},
      {"not UTF-8", [] {}, target + "\xFF"},
      // Launchers take a '%' in a program's path for a field code and refuse the entry.
      {"percent sign", [] {}, (sys_ / "opt/100% tovFexo").string()},
      {"percent sign as a field code", [] {}, (sys_ / "opt/%f").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare();
    const auto before = Snapshot(sys_);
    const std::string eula = ReadText(Target() / "EULA.html");
    EXPECT_EQ(Install(c.target, true, true), k1603);
    EXPECT_EQ(Snapshot(sys_), before);
    EXPECT_EQ(ReadText(Target() / "EULA.html"), eula) << "a replaced file was not restored";
    for (const char* leftover : {"opt", "var", "usr"}) fs::remove_all(sys_ / leftover);
    fs::create_directories(sys_ / "var/lib");
    Stage();
  }
}

TEST_F(MsiexecTest, AFailureOnAReadOnlyFileSystemIsUndoneAndBlocksNothing) {
  // Nothing can be created there, and nothing that was never created needs undoing, whatever the
  // file system answers when asked to remove it.
  struct Case {
    const char* what;
    fs::path disk;
    fs::path target;
  };
  const Case cases[] = {
      {"the installation folder", sys_ / "mnt/ro", sys_ / "mnt/ro/apps/tovFexo"},
      {"the desktop, after the program's files are in", Desktop(), Target()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::SmallDisk disk(c.disk.string(), 1 << 20, true);
    if (!disk.Usable()) GTEST_SKIP() << "cannot mount a read-only file system here";
    const auto before = Snapshot(sys_);
    EXPECT_EQ(MsiexecWith(InstallArgs(c.target)), k1603);
    EXPECT_NE(Said().find("Read-only file system (error 1603)"), std::string::npos) << Said();
    EXPECT_EQ(Said().find("cannot undo"), std::string::npos) << Said();
    EXPECT_EQ(Snapshot(sys_), before) << "the journal or a change stayed";
    // Any later run goes on, also after a run killed at any of its steps there: here, an
    // installation elsewhere and its removal.
    for (int k = 0; k < 100; ++k) {
      SCOPED_TRACE("killed at step " + std::to_string(k));
      if (k > 0 && MsiexecWith(InstallArgs(c.target),
                               {{"FEXO_MSIEXEC_STOP_AFTER", std::to_string(k)}}) != 128 + SIGKILL) {
        break;
      }
      ASSERT_EQ(MsiexecWith(InstallArgs(sys_ / "opt/elsewhere"), {{"HOME", "/nonexistent"}}), 0)
          << Said();
      EXPECT_EQ(Said().find("cannot undo"), std::string::npos) << Said();
      ASSERT_EQ(MsiexecWith({"/X", Package()}), 0) << Said();
      EXPECT_EQ(Snapshot(sys_), before);
    }
  }
}

TEST_F(MsiexecTest, AJournalThatCannotBeCarriedOutIsSetAsideOnceTheUserIsTold) {
  // A killed installation put its files on a disk that is read-only by the time the next run
  // comes: they cannot be undone.
  const fs::path disk = sys_ / "mnt/disk";
  test::SmallDisk small(disk.string(), 64L << 20);
  if (!small.Usable()) GTEST_SKIP() << "cannot mount a file system here";
  const auto before = Snapshot(sys_);
  const pid_t pid = StartInstallationStoppingInTheRefresh(disk / "tovFexo");
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  ASSERT_TRUE(fs::exists(disk / "tovFexo/tovFeXo"));
  ASSERT_TRUE(small.SetReadOnly(true));

  // The next run undoes what it can, names what stays, sets the journal aside and ends.
  const fs::path journal = sys_ / "var/lib/msiexec.journal";
  EXPECT_EQ(MsiexecWith(InstallArgs(Target())), k1603);
  const std::string said = Said();
  EXPECT_NE(said.find("the unfinished installation of tovarel.tovFexo could not be undone: \"" +
                      disk.string()),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("stay (Read-only file system); remove"), std::string::npos) << said;
  EXPECT_NE(said.find("remove what stays by hand or install into another folder"),
            std::string::npos)
      << said;
  EXPECT_FALSE(fs::exists(journal));
  std::vector<fs::path> aside;
  for (const auto& e : fs::directory_iterator(journal.parent_path())) {
    if (e.path().filename().string().starts_with("msiexec.journal.")) aside.push_back(e.path());
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_NE(said.find("set aside as \"" + aside[0].string() + "\""), std::string::npos) << said;
  EXPECT_FALSE(fs::exists(Menu())) << "what could be undone was not";
  EXPECT_FALSE(fs::exists(Target()));

  // The run after it goes on; the removal leaves what stayed alone.
  ASSERT_EQ(MsiexecWith(InstallArgs(Target())), 0) << Said();
  ASSERT_EQ(MsiexecWith({"/X", Package()}), 0) << Said();
  EXPECT_TRUE(fs::exists(disk / "tovFexo/tovFeXo"));
  ASSERT_TRUE(small.SetReadOnly(false));
  fs::remove_all(disk / "tovFexo");
  fs::remove(aside[0]);
  EXPECT_EQ(Snapshot(sys_), before);
}

TEST_F(MsiexecTest, RefusalsCarryTheirCodesAndChangeNothing) {
  std::ofstream(root_ / "notes.msi") << "not a package";
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {{}, k1639},
      {{"/I"}, k1639},
      {{"/I", Package(), "/L*v", "log.txt"}, k1639},
      {{"/I", Package(), "/X", Package()}, k1639},
      {{"/I", Package(), "stray"}, k1639},
      {{"/I", (root_ / "none.msi").string()}, k1619},
      {{"/I", (root_ / "notes.msi").string()}, k1619},
      {{"/X", "tovarel.tovFexo"}, k1605},
      {{"/X", "../escape"}, k1619},
  };
  const auto before = Snapshot(sys_);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(Msiexec(c.args), c.status);
    EXPECT_EQ(Snapshot(sys_), before);
  }
  // A journal that is not one is named, nothing is done on its account, and it is set aside so
  // that it refuses no later run.
  const fs::path journal = sys_ / "var/lib/msiexec.journal";
  std::ofstream(journal) << "not a journal";
  EXPECT_EQ(MsiexecWith(InstallArgs(Target())), k1603);
  EXPECT_NE(Said().find("the journal is damaged: \"" + journal.string() +
                        "\"; it is set aside as \"" + journal.string() + ".unfinished-"),
            std::string::npos)
      << Said();
  std::vector<fs::path> aside;
  for (const auto& e : fs::directory_iterator(journal.parent_path())) aside.push_back(e.path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(ReadText(aside[0]), "not a journal");
  fs::remove(aside[0]);
  EXPECT_EQ(Snapshot(sys_), before);

  // A second installation over a recorded one is refused until the first is removed.
  ASSERT_EQ(Msiexec({"/i", Package(), "/qn", "TARGETDIR=" + Target().string()}), 0);
  const auto installed = Snapshot(sys_);
  EXPECT_EQ(Install(sys_ / "opt/other", true, true), k1603);
  EXPECT_EQ(Snapshot(sys_), installed);
}

TEST_F(MsiexecTest, AnInterruptedInstallationIsUndone) {
  // The menu refresh is the last step before the record: a refresh tool that waits there lets the
  // signal come when every file is already in place.
  const fs::path tools = root_ / "tools";
  const fs::path marker = root_ / "refresh-started";
  fs::create_directories(tools);
  std::ofstream(tools / "update-desktop-database")
      << "#!/bin/sh\n[ -e '" << marker.string() << "' ] && exit 0\ntouch '" << marker.string()
      << "'\nexec sleep 20\n";
  fs::permissions(tools / "update-desktop-database", fs::perms::owner_all);
  const auto before = Snapshot(sys_);
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    const std::string path =
        tools.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    setenv("PATH", path.c_str(), 1);
    const std::string msiexec = std::string(FEXO_BINARY_DIR) + "/msiexec";
    const std::string target = "TARGETDIR=" + Target().string();
    execl(msiexec.c_str(), "msiexec", "/I", Package().c_str(), target.c_str(),
          "DODESKTOPSHORTCUT=1", static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int i = 0; i < 2000 && !fs::exists(marker); ++i) usleep(10000);
  ASSERT_TRUE(fs::exists(marker)) << "the installation never reached the refresh";
  EXPECT_TRUE(fs::exists(Target() / "tovFeXo"));
  kill(-pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), k1602);
  EXPECT_EQ(Snapshot(sys_), before);
}

TEST_F(MsiexecTest, AKillAtAnyStepIsUndoneOrFinishedByTheNextRun) {
  // The stand-in kills itself at its k-th step (journal written, file or folder changed), for
  // every k of an installation and of a removal, until a run reaches its end. After each kill
  // the next installation must undo or finish what was left and install, and a removal must
  // then leave the system as it was: no file, folder, journal or temporary left behind.
  const auto before = Snapshot(sys_);
  int tried = 0;
  int unrecovered = 0;
  std::string perAction;
  for (const std::string action : {"/I", "/X"}) {
    const int triedBefore = tried;
    for (int k = 1; k < 1000; ++k) {
      SCOPED_TRACE(action + " killed at step " + std::to_string(k));
      if (action == "/X") {
        ASSERT_EQ(MsiexecWith(InstallArgs(Target())), 0) << Said();
      }
      const std::vector<std::string> args =
          action == "/I" ? InstallArgs(Target()) : std::vector<std::string>{"/X", Package()};
      const int status = MsiexecWith(args, {{"FEXO_MSIEXEC_STOP_AFTER", std::to_string(k)}});
      if (status == 0) {
        // Past the last step: the run went through.
        if (action == "/I") {
          ASSERT_EQ(MsiexecWith({"/X", Package()}), 0) << Said();
        }
        EXPECT_EQ(Snapshot(sys_), before);
        EXPECT_GT(k, 10) << "too few steps were journalled";
        perAction += " " + action + " " + std::to_string(tried - triedBefore);
        break;
      }
      ASSERT_EQ(status, 128 + SIGKILL) << Said();
      ++tried;
      const bool installed = MsiexecWith(InstallArgs(Target())) == 0 &&
                             fs::is_regular_file(Settings()) && fs::is_regular_file(Record());
      EXPECT_TRUE(installed) << Said();
      const bool clean = MsiexecWith({"/X", Package()}) == 0 && Snapshot(sys_) == before;
      EXPECT_TRUE(clean) << Said();
      if (!installed || !clean) {
        ++unrecovered;
        for (const char* leftover : {"opt", "var", "usr", "home"}) fs::remove_all(sys_ / leftover);
        fs::create_directories(sys_ / "var/lib");
      }
    }
  }
  RecordProperty("kill_points", tried);
  RecordProperty("kill_points_not_recovered", unrecovered);
  std::printf("kill points tried: %d (%s), left a system the next run could not recover: %d\n",
              tried, perAction.c_str() + 1, unrecovered);
  EXPECT_EQ(unrecovered, 0);
}

TEST_F(MsiexecTest, TheUninstallDialogShowsWhyARemovalFailed) {
  ASSERT_EQ(MsiexecWith(InstallArgs(Target())), 0) << Said();
  // Another installation holds the lock: the removal is refused and the dialog says why.
  auto lock = platform::ExclusiveFileLock::TryAcquireFolder((sys_ / "var/lib").string());
  ASSERT_TRUE(lock.Held());
  std::string said;
  EXPECT_EQ(RunUninstallEntry(Menu() / "uninstall.desktop", "yes", said), 1618 & 0xFF);
  EXPECT_NE(said.find("(error) \"Uninstall tovFexo\": tovFexo could not be removed: another "
                      "installation is in progress"),
            std::string::npos)
      << said;
  lock.Release();
  EXPECT_TRUE(fs::exists(Record()));

  // The installer is killed part-way: the dialog says so, not what it said last.
  setenv("FEXO_MSIEXEC_STOP_AFTER", "2", 1);
  EXPECT_EQ(RunUninstallEntry(Menu() / "uninstall.desktop", "yes", said), 1);
  unsetenv("FEXO_MSIEXEC_STOP_AFTER");
  EXPECT_NE(said.find("(error) \"Uninstall tovFexo\": tovFexo could not be removed: the "
                      "installer was stopped (killed by signal 9, SIGKILL); its next run "
                      "finishes the removal"),
            std::string::npos)
      << said;
  EXPECT_EQ(MsiexecWith({"/X", "tovarel.tovFexo"}), k1605) << Said();
  EXPECT_FALSE(fs::exists(Record()));
}

TEST_F(MsiexecTest, ARemovalWaitsUntilNoProcessRunsTheProgram) {
  // A real program under our name, so that a process runs the installed file itself.
  fs::copy_file("/bin/sleep", StageDir() / "tovFeXo", fs::copy_options::overwrite_existing);
  const auto before = Snapshot(sys_);
  ASSERT_EQ(MsiexecWith(InstallArgs(Target())), 0) << Said();
  const fs::path program = Target() / "tovFeXo";
  const auto installed = Snapshot(sys_);
  const fs::perms mode = fs::status(program).permissions();
  const pid_t running = fork();
  if (running == 0) {
    execl(program.c_str(), "tovFeXo", "60", static_cast<char*>(nullptr));
    _exit(127);
  }
  const fs::path exe = "/proc/" + std::to_string(running) + "/exe";
  for (int i = 0; i < 500 && fs::read_symlink(exe) != program; ++i) usleep(10000);
  ASSERT_EQ(fs::read_symlink(exe), program);

  // Refused, by the installer and through the dialog, and nothing changes; the dialog, itself an
  // installed program, is no reason to refuse.
  const std::string reason = "tovFexo is running (process " + std::to_string(running) + ": \"" +
                             program.string() + "\"); close it, then remove tovFexo again";
  EXPECT_EQ(MsiexecWith({"/X", Package()}), k1603);
  EXPECT_NE(Said().find(reason + " (error 1603)"), std::string::npos) << Said();
  std::string said;
  EXPECT_EQ(RunUninstallEntry(Menu() / "uninstall.desktop", "yes", said), k1603);
  EXPECT_NE(said.find("tovFexo could not be removed: " + reason), std::string::npos) << said;
  EXPECT_EQ(Snapshot(sys_), installed);
  EXPECT_EQ(fs::status(program).permissions(), mode) << "the program can no longer be started";

  kill(running, SIGKILL);
  waitpid(running, nullptr, 0);
  // Once the removal is under way nothing can start the program: whatever runs it was started
  // before and is found. A removal killed there is finished by the next run.
  EXPECT_EQ(MsiexecWith({"/X", Package()}, {{"FEXO_MSIEXEC_STOP_AFTER", "2"}}), 128 + SIGKILL);
  ASSERT_TRUE(fs::exists(program));
  EXPECT_THROW(platform::RunProgram({program.string(), "0"}, "tovFeXo"), platform::ProcessError);
  ASSERT_EQ(MsiexecWith({"/X", Package()}), k1605) << "the removal was not finished";
  EXPECT_EQ(Snapshot(sys_), before);
}

TEST_F(MsiexecTest, AUsersFileIsNeverReplacedNorRemoved) {
  // The user's folder already holds a file of the same name as one of ours, and one of another.
  fs::create_directories(Target());
  std::ofstream(Target() / "ReleaseNotes.txt") << "my own notes";
  std::ofstream(Target() / "mine.txt") << "mine";
  auto before = Snapshot(sys_);
  EXPECT_EQ(MsiexecWith(InstallArgs(Target())), k1603);
  EXPECT_NE(Said().find("\"" + (Target() / "ReleaseNotes.txt").string() + "\" already exists"),
            std::string::npos)
      << Said();
  EXPECT_EQ(Snapshot(sys_), before);
  EXPECT_EQ(ReadText(Target() / "ReleaseNotes.txt"), "my own notes");

  // Without the clash the folder is used; a removal takes only what it installed and keeps the
  // folder while it holds the user's file.
  fs::remove(Target() / "ReleaseNotes.txt");
  before = Snapshot(sys_);
  ASSERT_EQ(MsiexecWith(InstallArgs(Target())), 0) << Said();
  ASSERT_EQ(MsiexecWith({"/X", "tovarel.tovFexo"}), 0) << Said();
  EXPECT_EQ(Snapshot(sys_), before);
  EXPECT_EQ(ReadText(Target() / "mine.txt"), "mine");
}

TEST_F(MsiexecTest, OneInstallationAtATime) {
  // The first installation waits in the menu refresh until the test lets it go on.
  const fs::path tools = root_ / "tools";
  const fs::path started = root_ / "refresh-started";
  const fs::path go = root_ / "go";
  fs::create_directories(tools);
  std::ofstream(tools / "update-desktop-database")
      << "#!/bin/sh\ntouch '" << started.string() << "'\nwhile [ ! -e '" << go.string()
      << "' ]; do sleep 0.02; done\n";
  fs::permissions(tools / "update-desktop-database", fs::perms::owner_all);
  const std::string path =
      tools.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  const auto before = Snapshot(sys_);
  const pid_t first = fork();
  if (first == 0) {
    setenv("PATH", path.c_str(), 1);
    const std::string msiexec = std::string(FEXO_BINARY_DIR) + "/msiexec";
    const std::string target = "TARGETDIR=" + Target().string();
    execl(msiexec.c_str(), "msiexec", "/I", Package().c_str(), target.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int i = 0; i < 2000 && !fs::exists(started); ++i) usleep(10000);
  ASSERT_TRUE(fs::exists(started)) << "the first installation never reached the refresh";

  // The second, into another folder, and a removal are refused at once and change nothing.
  const auto during = Snapshot(sys_);
  EXPECT_EQ(MsiexecWith(InstallArgs(sys_ / "opt/other")), 1618 & 0xFF);
  EXPECT_NE(Said().find("another installation is in progress"), std::string::npos) << Said();
  EXPECT_NE(Said().find("1618"), std::string::npos) << Said();
  EXPECT_EQ(MsiexecWith({"/X", "tovarel.tovFexo"}), 1618 & 0xFF);
  EXPECT_EQ(Snapshot(sys_), during);

  std::ofstream(go) << "";
  int status = 0;
  waitpid(first, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ASSERT_EQ(MsiexecWith({"/X", "tovarel.tovFexo"}), 0) << Said();
  EXPECT_EQ(Snapshot(sys_), before);
}

TEST_F(MsiexecTest, TheDesktopShortcutGoesToTheUsersDesktopFolder) {
  const fs::path config = sys_ / "home/tester/.config";
  fs::create_directories(config);
  std::ofstream(config / "user-dirs.dirs")
      << "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n";
  ASSERT_EQ(MsiexecWith(InstallArgs(Target())), 0) << Said();
  EXPECT_TRUE(fs::exists(sys_ / "home/tester/Schreibtisch/tovFexo.desktop"));
  EXPECT_FALSE(fs::exists(Desktop()));
  ASSERT_EQ(MsiexecWith({"/X", "tovarel.tovFexo"}), 0) << Said();

  if (geteuid() != 0) GTEST_SKIP() << "acting for a sudo caller needs root";
  // Under sudo the shortcut is the caller's (here "nobody", whose home is /nonexistent).
  ASSERT_EQ(MsiexecWith(InstallArgs(Target()), {{"SUDO_USER", "nobody"}}), 0) << Said();
  const fs::path shortcut = sys_ / "nonexistent/Desktop/tovFexo.desktop";
  EXPECT_TRUE(fs::exists(shortcut));
  // The shortcut, and the desktop folder made for it, are the caller's own.
  struct stat st {};
  ASSERT_EQ(lstat(shortcut.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  ASSERT_EQ(lstat(shortcut.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_FALSE(fs::exists(sys_ / "home/tester/Schreibtisch/tovFexo.desktop"));
  ASSERT_EQ(MsiexecWith({"/X", "tovarel.tovFexo"}), 0) << Said();
}

}  // namespace
}  // namespace fexo::test
