// The installation run's precise rules: the package name and the installer's command line.
#pragma once

#include <string>
#include <vector>

namespace fexo {

// The executable's name with every occurrence of its extension (from its last dot on, compared
// case-sensitively) removed, then ".msi": "tovFeXo.exe" and "tovFeXo" give "tovFeXo.msi",
// "a.exe.exe" gives "a.msi".
std::string PackageFileName(const std::string& exeName);

// The file name with every occurrence of its extension removed.
std::string WithoutEveryExtension(const std::string& fileName);

// "<program>"  /I "<package>" TARGETDIR="<target>" DOMENUSHORTCUT=0|1 DODESKTOPSHORTCUT=0|1
// ALLUSERS=1 with every double quote inside a quoted value written twice.
std::string InstallerCommandLine(const std::string& program, const std::string& packageFile,
                                 const std::string& targetDir, bool menuShortcut,
                                 bool desktopShortcut);

class TtovSetup;

// Clears what killed runs left behind where it is provably theirs and their process is gone:
// the staging folders of wizards (named after processes that no longer exist, below levels of
// the temporary folder that are our own real folders), and the temporaries that a killed
// installer left beside the files its journal lists. The program runs it at every start; the
// rest of a killed installation is undone by the next installer run. Returns what was removed.
std::vector<std::string> ClearLeftoversOfKilledRuns(const TtovSetup& setup);

// How an installation is removed here, for messages: the menu entry "Uninstall <name>", or the
// command of the installer the installation left behind.
std::string UninstallHint(const TtovSetup& setup);

}  // namespace fexo
