// The installer stand-in run as a real process on our package: a sandbox under FEXO_SYSROOT with
// the package staged, and ways to run the stand-in and read what it said.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Process.h"
#include "resources/EmbeddedFiles.h"
#include "tests/support/InstallCheck.h"

namespace fexo::test {

inline constexpr int k1602 = 1602 & 0xFF, k1603 = 1603 & 0xFF, k1605 = 1605 & 0xFF,
                     k1619 = 1619 & 0xFF, k1639 = 1639 & 0xFF;

// The entries DOMENUSHORTCUT=1 adds; the uninstall and "Convert with" entries are always there.
inline const char* const kMenuEntries[] = {"tovFexo.desktop", "release-notes.desktop",
                                           "update-and-resources.desktop",
                                           "online-documentation.desktop", "eula.desktop"};

// The context-menu entries, below the shared data folder: where each file manager reads its
// entry, the group holding the command, and whether the command line is also read by a shell's
// rules (Nemo and the file-manager actions hand it to GLib's shell-like parser).
struct ContextEntry {
  const char* file;
  const char* group;
  bool shellRules;
};
inline const ContextEntry kContextEntries[] = {
    {"kio/servicemenus/tovfexo-convert.desktop", "Desktop Action convert", false},
    {"nemo/actions/tovfexo-convert.nemo_action", "Nemo Action", true},
    {"file-manager/actions/tovfexo-convert.desktop", "X-Action-Profile convert", true},
    {"Thunar/sendto/tovfexo-convert.desktop", "Desktop Entry", false},
};
inline constexpr const char* kNautilusExtension = "nautilus-python/extensions/tovfexo-convert.py";

// The quick conversions' entries: where each lies, the group holding its command, whether a shell
// also reads it, its name and the format it converts to.
struct QuickEntry {
  const char* file;
  const char* group;
  bool shellRules;
  const char* name;
  const char* format;
};
inline const QuickEntry kQuickEntries[] = {
    {"kio/servicemenus/tovfexo-convert-here.desktop", "Desktop Action convert1", false,
     "Convert to JPEG here", "jpeg"},
    {"kio/servicemenus/tovfexo-convert-here.desktop", "Desktop Action convert2", false,
     "Convert to PNG here", "png"},
    {"kio/servicemenus/tovfexo-convert-here.desktop", "Desktop Action convert3", false,
     "Convert to WebP here", "webp"},
    {"nemo/actions/tovfexo-convert-jpeg.nemo_action", "Nemo Action", true, "Convert to JPEG here",
     "jpeg"},
    {"nemo/actions/tovfexo-convert-png.nemo_action", "Nemo Action", true, "Convert to PNG here",
     "png"},
    {"nemo/actions/tovfexo-convert-webp.nemo_action", "Nemo Action", true, "Convert to WebP here",
     "webp"},
    {"file-manager/actions/tovfexo-convert-jpeg.desktop", "X-Action-Profile convert", true,
     "Convert to JPEG here", "jpeg"},
    {"file-manager/actions/tovfexo-convert-png.desktop", "X-Action-Profile convert", true,
     "Convert to PNG here", "png"},
    {"file-manager/actions/tovfexo-convert-webp.desktop", "X-Action-Profile convert", true,
     "Convert to WebP here", "webp"},
    {"Thunar/sendto/tovfexo-convert-jpeg.desktop", "Desktop Entry", false, "Convert to JPEG here",
     "jpeg"},
    {"Thunar/sendto/tovfexo-convert-png.desktop", "Desktop Entry", false, "Convert to PNG here",
     "png"},
    {"Thunar/sendto/tovfexo-convert-webp.desktop", "Desktop Entry", false, "Convert to WebP here",
     "webp"},
};
inline constexpr const char* kQuickNautilusExtension =
    "nautilus-python/extensions/tovfexo-convert-here.py";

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
  fs::path Shared() const { return sys_ / "usr/local/share"; }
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

  // Runs an Exec value on one file as a launcher does (the desktop entry's rules) or through
  // /bin/sh with the file in single quotes; returns what the program was started with.
  std::string LaunchExec(const std::string& exec, bool shell, const std::string& file) const {
    fs::remove(Ran());
    if (!shell) {
      EXPECT_EQ(platform::RunProgram(ExecArguments(exec, file), "launch"), 0);
      return ReadText(Ran());
    }
    std::string quoted = "'";
    for (char c : file) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    std::string line = exec;
    const std::size_t at = line.find("%F");
    EXPECT_NE(at, std::string::npos) << exec;
    if (at != std::string::npos) line.replace(at, 2, quoted);
    EXPECT_EQ(platform::RunProgram({"/bin/sh", "-c", line}, "sh"), 0);
    return ReadText(Ran());
  }

  // The command the Nautilus extension starts, as Python reads it from the file.
  static std::string NautilusCommand(const fs::path& extension) {
    const std::string python = platform::FindProgramOnPath("python3");
    if (python.empty()) return {};
    const fs::path out = fs::path(extension).replace_extension(".out");
    const std::string script =
        "import ast, os, sys\n"
        "tree = ast.parse(open(sys.argv[1], 'rb').read())\n"
        "ns = {'os': os}\n"
        "for node in tree.body:\n"
        "    if isinstance(node, ast.Assign) and node.targets[0].id == 'COMMAND':\n"
        "        exec(compile(ast.Module([node], []), 'x', 'exec'), ns)\n"
        "open(sys.argv[2], 'wb').write(b'\\n'.join(os.fsencode(a) for a in ns['COMMAND']))\n";
    EXPECT_EQ(platform::RunProgram({python, "-c", script, extension.string(), out.string()}, "py"),
              0);
    std::string said = ReadText(out);
    fs::remove(out);
    return said;
  }

  // The submenu's items of the quick conversions' Nautilus extension as Python reads them: one
  // line per item, its label and its command's arguments separated by tabs.
  static std::string NautilusActions(const fs::path& extension) {
    const std::string python = platform::FindProgramOnPath("python3");
    if (python.empty()) return {};
    const fs::path out = fs::path(extension).replace_extension(".out");
    const std::string script =
        "import ast, os, sys\n"
        "tree = ast.parse(open(sys.argv[1], 'rb').read())\n"
        "ns = {'os': os}\n"
        "for node in tree.body:\n"
        "    if isinstance(node, ast.Assign) and node.targets[0].id == 'ACTIONS':\n"
        "        exec(compile(ast.Module([node], []), 'x', 'exec'), ns)\n"
        "open(sys.argv[2], 'wb').write(b''.join(os.fsencode(label) + b'\\t' +\n"
        "    b'\\t'.join(os.fsencode(a) for a in command) + b'\\n'\n"
        "    for label, command in ns['ACTIONS']))\n";
    EXPECT_EQ(platform::RunProgram({python, "-c", script, extension.string(), out.string()}, "py"),
              0);
    std::string said = ReadText(out);
    fs::remove(out);
    return said;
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

}  // namespace fexo::test
