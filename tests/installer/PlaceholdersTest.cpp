// The machine's folders and placeholder expansion, inside the sandbox.
#include <gtest/gtest.h>

#include <vector>

#include "installer/Setup.h"
#include "tests/support/InstallerSandbox.h"

namespace fexo {
namespace {

using PlaceholdersTest = test::InstallerSandbox;

// One environment change for a case; the loop applies them in list order, so a later entry for the
// same name would override an earlier one.
struct EnvValue {
  const char* name;
  const char* value;  // nullptr: unset
};

// Each case starts from a fresh environment, applies its variables, then checks the five folder
// queries. The expected values show several rules. Trailing separators on the sysroot are dropped
// ("/sb//" gives "/sb/opt"), and an empty sysroot counts as none. An empty TEMP gives way to TMP.
// An absolute XDG_DESKTOP_DIR loses its trailing slash, while a relative one is ignored in favour
// of HOME ("/" gives "/Desktop", not "//Desktop"). The temp folder always ends with a separator.
TEST_F(PlaceholdersTest, FolderQueriesFollowTheEnvironment) {
  const struct {
    const char* label;
    std::vector<EnvValue> env;
    const char* programFiles;
    const char* programs;
    const char* desktop;
    const char* appData;
    // A null temp means that case does not check GetTempDirPath at all.
    const char* temp;
  } cases[] = {
      {"no sysroot",
       {{"FEXO_SYSROOT", nullptr}, {"TEMP", "/t"}},
       "/opt",
       "/usr/local/share/applications",
       "/home/tester/Desktop",
       "/var/lib",
       "/t/"},
      {"sysroot with trailing separator",
       {{"FEXO_SYSROOT", "/sb//"}, {"TEMP", "/t/"}},
       "/sb/opt",
       "/sb/usr/local/share/applications",
       "/sb/home/tester/Desktop",
       "/sb/var/lib",
       "/t/"},
      {"empty sysroot, TMP after an empty TEMP",
       {{"FEXO_SYSROOT", ""}, {"TEMP", ""}, {"TMP", "/u"}},
       "/opt",
       "/usr/local/share/applications",
       "/home/tester/Desktop",
       "/var/lib",
       "/u/"},
      {"XDG desktop, TMPDIR",
       {{"FEXO_SYSROOT", nullptr},
        {"XDG_DESKTOP_DIR", "/d/Desk/"},
        {"TEMP", nullptr},
        {"TMPDIR", "/v"}},
       "/opt",
       "/usr/local/share/applications",
       "/d/Desk",
       "/var/lib",
       "/v/"},
      {"relative XDG desktop is ignored",
       {{"FEXO_SYSROOT", nullptr}, {"XDG_DESKTOP_DIR", "Desk"}, {"HOME", "/"}},
       "/opt",
       "/usr/local/share/applications",
       "/Desktop",
       "/var/lib",
       nullptr},
      // Without any temporary variable the folder is /tmp/, never "" (which would put the
      // staging folder at the root of the file system).
      {"nothing known",
       {{"FEXO_SYSROOT", nullptr}, {"HOME", nullptr}, {"TEMP", nullptr}, {"TMPDIR", nullptr}},
       "/opt",
       "/usr/local/share/applications",
       "",
       "/var/lib",
       "/tmp/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Clears whatever the previous case set, so one case's variables cannot change the next case's
    // results.
    ResetEnvironment();
    for (const auto& [name, value] : c.env) value ? SetEnv(name, value) : UnsetEnv(name);
    // Acquired inside the loop, after this case's variables are in place.
    SingletonRef<TtovSetup> setup;
    EXPECT_EQ(setup->GetProgramFilesPath(), c.programFiles);
    EXPECT_EQ(setup->GetProgramsPath(), c.programs);
    EXPECT_EQ(setup->GetDesktopPath(), c.desktop);
    EXPECT_EQ(setup->GetAppDataPath(), c.appData);
    if (c.temp) {
      EXPECT_EQ(setup->GetTempDirPath(), c.temp);
    }
  }
}

// Names are matched with their letter case. Unknown or unclosed placeholders stay as text, and
// "[[Vendor]]" keeps its outer brackets. Each pair of slashes becomes one in a single
// left-to-right pass, so "///c" gives "//c" and "////d" gives "//d". Backslashes are untouched.
TEST_F(PlaceholdersTest, ExpandPathTable) {
  SingletonRef<TtovSetup> setup;
  setup->Vendor = "tovarel";
  setup->ApplicationName = "tovFexo";
  // Folder placeholders expand under the sandbox root, so the expected paths are built on it.
  const std::string root = Root();
  // ExePath already ends with a separator, so plain concatenation gives the binary's full path.
  const std::string exe = setup->ExePath + setup->ExeName;
  const struct {
    const char* text;
    const char* installPath;  // nullptr: as the acquisition set it
    std::string expected;
  } cases[] = {
      {"[ProgramFilesPath]/[Vendor]/[ApplicationName]", nullptr, root + "/opt/tovarel/tovFexo"},
      {"[ProgramsPath]/[Vendor]/[ApplicationName]/Release Notes.desktop", nullptr,
       root + "/usr/local/share/applications/tovarel/tovFexo/Release Notes.desktop"},
      {"[DesktopPath]|[AppDataPath]", nullptr, root + "/home/tester/Desktop|" + root + "/var/lib"},
      {"[TempPath]/setup", nullptr, root + "/tmp/setup"},
      {"[ExePath]/[ExeName]", nullptr, exe},
      {"[installpath]/[Nothing]/[Vendor", nullptr, "[installpath]/[Nothing]/[Vendor"},
      {"[[Vendor]]", nullptr, "[tovarel]"},
      {"//a//b///c////d\\\\e", nullptr, "/a/b//c//d\\\\e"},
      {"", nullptr, ""},
      {"[InstallPath]", "[InstallPath]", "[InstallPath]"},
      {"[InstallPath]/bin", "[ProgramFilesPath]/[Vendor]/[ApplicationName]/",
       root + "/opt/tovarel/tovFexo/bin"},
      {"[InstallPath][InstallPath]", "/a/", "/a/a/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A null case restores the value acquisition gives, which is ExePath.
    setup->InstallPath = c.installPath ? c.installPath : setup->ExePath;
    // An InstallPath that names itself stays "[InstallPath]" instead of expanding without end. A
    // value with its own placeholders and a trailing "/" is expanded, and the doubled slash before
    // "bin" is collapsed. "/a/" twice gives "/a//a/", which collapses to "/a/a/".
    EXPECT_EQ(setup->ExpandPath(c.text), c.expected);
  }
}

// Placeholders are replaced in a fixed order, and a text brought in by one step is seen only by
// later steps. For "[Vendor]", Vendor gives "[ApplicationName]", whose later step gives
// "[Vendor]", which is not replaced again. A Vendor of "[ExeName]" is expanded, so the ExeName
// step comes after Vendor.
TEST_F(PlaceholdersTest, LaterStepsSeeEarlierValuesButNotTheReverse) {
  SingletonRef<TtovSetup> setup;
  setup->Vendor = "[ApplicationName]";
  setup->ApplicationName = "[Vendor]";
  EXPECT_EQ(setup->ExpandPath("[Vendor]"), "[Vendor]");
  EXPECT_EQ(setup->ExpandPath("[ApplicationName]"), "[Vendor]");
  setup->Vendor = "[ExeName]";
  EXPECT_EQ(setup->ExpandPath("[Vendor]"), "installer_tests");
}

// With HOME unset, the desktop folder is "", so only "/x" is left.
TEST_F(PlaceholdersTest, UnknownFoldersExpandToNothing) {
  UnsetEnv("HOME");
  SingletonRef<TtovSetup> setup;
  EXPECT_EQ(setup->ExpandPath("[DesktopPath]/x"), "/x");
}

}  // namespace
}  // namespace fexo
