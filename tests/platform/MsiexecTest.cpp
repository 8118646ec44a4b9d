// The installer stand-in run as a real process on our package, in a sandbox under FEXO_SYSROOT:
// what it installs and removes, the entries it writes, and what it refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <utility>

#include "platform/FileLock.h"
#include "platform/Process.h"
#include "tests/platform/MsiexecFixture.h"
#include "tests/support/InstallCheck.h"

namespace fexo::test {
namespace {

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

// Every file manager's entry runs the installed program on the selection, whatever the folder
// holds, read by that file manager's rules; it names the program so that it hides when the
// program was removed by hand, and the removal takes it away.
TEST_F(MsiexecTest, EveryContextEntryRunsTheProgramOnTheSelectionWhateverTheFolder) {
  const char* const names[] = {"plain",
                               "with space",
                               "say \"hi\" $HOME `x`",
                               "back\\slash 'single' ;&|*?",
                               "new\nline\ttab",
                               "Bilder \xC3\xA4\xE6\x97\xA5"};
  const char* const files[] = {"/pics/a b.png", "/pics/it's \"$x\".jpg"};
  const auto before = Snapshot(sys_);
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const fs::path target = sys_ / "opt" / name;
    const std::string program = (target / "tovFeXo").string();
    ASSERT_EQ(Install(target, false, false), 0);
    for (const ContextEntry& entry : kContextEntries) {
      SCOPED_TRACE(entry.file);
      const fs::path path = Shared() / entry.file;
      const auto top = ReadDesktopEntry(path);
      const auto keys = ReadKeyFileGroup(path, entry.group);
      ASSERT_TRUE(keys.contains("Exec"));
      EXPECT_EQ(keys.at("Name"), "Convert with tovarel.FeXo...");
      const std::string types = ";" + (keys.contains("MimeType")    ? keys.at("MimeType")
                                       : keys.contains("MimeTypes") ? keys.at("MimeTypes")
                                       : keys.contains("Mimetypes") ? keys.at("Mimetypes")
                                                                    : top.at("MimeType"));
      if (keys.contains("MimeTypes")) {
        // The file-manager actions: PCManFM shows an action only for a selection that matches
        // every type listed, so they list the one wildcard.
        EXPECT_EQ(types, ";image/*;");
      } else {
        for (const char* type : {"image/png", "image/jpeg", "image/webp", "image/tiff"})
          EXPECT_NE(types.find(";" + std::string(type) + ";"), std::string::npos) << type;
      }
      const std::string guard = keys.contains("TryExec")        ? keys.at("TryExec")
                                : keys.contains("Dependencies") ? keys.at("Dependencies")
                                                                : top.at("TryExec");
      EXPECT_EQ(guard, entry.shellRules && keys.contains("Dependencies") ? program + ";" : program);
      for (const std::string file : files) {
        std::string expected = program;
        expected += "\n" + file + "\n";
        EXPECT_EQ(LaunchExec(keys.at("Exec"), false, file), expected);
        if (entry.shellRules) {
          EXPECT_EQ(LaunchExec(keys.at("Exec"), true, file), expected);
        }
      }
      if (fs::path(entry.file).parent_path() == "Thunar/sendto") {
        EXPECT_EQ(ValidateDesktopEntry(path), "");
      }
    }
    const std::string command = NautilusCommand(Shared() / kNautilusExtension);
    if (!command.empty()) {
      EXPECT_EQ(command, program);
    }
    ASSERT_EQ(Msiexec({"/X", "tovarel.tovFexo"}), 0);
    EXPECT_EQ(Snapshot(sys_), before);
  }
}

// The quick conversions' entries start the installed program with their format on the
// selection, by every file manager's rules; KDE and Nautilus hold the three in one submenu.
TEST_F(MsiexecTest, QuickEntriesRunTheProgramWithTheirFormatOnTheSelection) {
  const char* const names[] = {"plain", "say \"hi\" $HOME `x`", "Bilder \xC3\xA4 ;&|*?"};
  const std::string file = "/pics/it's \"$x\".jpg";
  const auto before = Snapshot(sys_);
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const fs::path target = sys_ / "opt" / name;
    const std::string program = (target / "tovFeXo").string();
    ASSERT_EQ(Install(target, false, false), 0);
    for (const QuickEntry& entry : kQuickEntries) {
      SCOPED_TRACE(std::string(entry.file) + " " + entry.group);
      const fs::path path = Shared() / entry.file;
      const auto keys = ReadKeyFileGroup(path, entry.group);
      ASSERT_TRUE(keys.contains("Exec"));
      EXPECT_EQ(keys.at("Name"), entry.name);
      std::string expected = program;
      expected.append("\n--convert-here\n").append(entry.format).append("\n" + file + "\n");
      EXPECT_EQ(LaunchExec(keys.at("Exec"), false, file), expected);
      if (entry.shellRules) {
        EXPECT_EQ(LaunchExec(keys.at("Exec"), true, file), expected);
      }
      if (fs::path(entry.file).parent_path() == "Thunar/sendto") {
        EXPECT_EQ(ValidateDesktopEntry(path), "");
        EXPECT_EQ(ReadDesktopEntry(path).at("TryExec"), program);
      }
    }
    const auto kde = ReadDesktopEntry(Shared() / "kio/servicemenus/tovfexo-convert-here.desktop");
    EXPECT_EQ(kde.at("X-KDE-Submenu"), "Convert here");
    EXPECT_EQ(kde.at("Actions"), "convert1;convert2;convert3;");
    EXPECT_EQ(kde.at("TryExec"), program);
    // Caja and PCManFM: a menu file that lists the three actions, each one that is installed.
    const fs::path actions = Shared() / "file-manager/actions";
    const auto menu = ReadDesktopEntry(actions / "tovfexo-convert-here.desktop");
    EXPECT_EQ(menu.at("Type"), "Menu");
    EXPECT_EQ(menu.at("Name"), "Convert here");
    EXPECT_EQ(menu.at("ItemsList"),
              "tovfexo-convert-jpeg;tovfexo-convert-png;tovfexo-convert-webp;");
    for (const char* id : {"tovfexo-convert-jpeg", "tovfexo-convert-png", "tovfexo-convert-webp"})
      EXPECT_TRUE(fs::exists(actions / (std::string(id) + ".desktop"))) << id;
    const std::string items = NautilusActions(Shared() / kQuickNautilusExtension);
    if (!items.empty()) {
      std::string expected;
      for (const char* format : {"JPEG\tjpeg", "PNG\tpng", "WebP\twebp"}) {
        const std::string_view pair(format);
        const std::size_t tab = pair.find('\t');
        expected.append("Convert to ").append(pair.substr(0, tab)).append(" here\t");
        expected.append(program).append("\t--convert-here\t").append(pair.substr(tab + 1));
        expected += '\n';
      }
      EXPECT_EQ(items, expected);
    }
    ASSERT_EQ(Msiexec({"/X", "tovarel.tovFexo"}), 0);
    EXPECT_EQ(Snapshot(sys_), before);
  }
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
  // A journal that cannot be read, or is no journal, is named, nothing is done on its account,
  // and it is set aside so that it refuses no later run.
  const fs::path journal = sys_ / "var/lib/msiexec.journal";
  const std::pair<const char*, std::function<void()>> unusable[] = {
      {"the journal is damaged: \"", [&] { std::ofstream(journal) << "not a journal"; }},
      {"cannot read the journal \"", [&] { fs::create_directory(journal); }},
  };
  for (const auto& [said, make] : unusable) {
    SCOPED_TRACE(said);
    make();
    EXPECT_EQ(MsiexecWith(InstallArgs(Target())), k1603);
    EXPECT_NE(Said().find(said + journal.string() + "\""), std::string::npos) << Said();
    EXPECT_NE(Said().find("; it is set aside as \"" + journal.string() + ".unfinished-"),
              std::string::npos)
        << Said();
    std::vector<fs::path> aside;
    for (const auto& e : fs::directory_iterator(journal.parent_path())) aside.push_back(e.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(fs::is_directory(aside[0]) || ReadText(aside[0]) == "not a journal")
        << "what was set aside is not what stood there";
    fs::remove(aside[0]);
    EXPECT_EQ(Snapshot(sys_), before);
  }

  // A record that another installation (the system package) put in place refuses this one
  // before anything is changed, naming the record.
  fs::create_directories(Settings().parent_path());
  std::ofstream(Settings()) << "<setup/>";
  const auto packaged = Snapshot(sys_);
  EXPECT_EQ(MsiexecWith(InstallArgs(Target())), k1603);
  EXPECT_NE(Said().find("\"" + Settings().string() +
                        "\" already exists: tovFexo is installed in another way"),
            std::string::npos)
      << Said();
  EXPECT_EQ(Snapshot(sys_), packaged);
  fs::remove_all(sys_ / "var/lib/tovarel");

  // A second installation over a recorded one is refused until the first is removed.
  ASSERT_EQ(Msiexec({"/i", Package(), "/qn", "TARGETDIR=" + Target().string()}), 0);
  const auto installed = Snapshot(sys_);
  EXPECT_EQ(Install(sys_ / "opt/other", true, true), k1603);
  EXPECT_EQ(Snapshot(sys_), installed);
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
