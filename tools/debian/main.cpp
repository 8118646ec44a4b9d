// fexo_debian_files: the files of the Debian package that come from the installation package,
// written below a folder as they are to lie on the system: the menu and context-menu entries for
// the system's folders, and the installation record that lets the program start without setup.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "installer/SettingsFile.h"
#include "installer/Setup.h"
#include "platform/FileOps.h"
#include "platform/Path.h"
#include "platform/msiexec/DesktopEntry.h"
#include "platform/msiexec/Installer.h"
#include "platform/msiexec/Package.h"
#include "singleton/Singleton.h"

namespace {

using fexo::msiexec::PackageEntry;

constexpr const char* kProgramFolder = "/usr/lib/tovfexo";
constexpr const char* kApplications = "/usr/share/applications";
constexpr const char* kIconName = "tovfexo";

// The system's folders the package's placeholders stand for; the menu entries are chosen.
fexo::msiexec::Properties SystemValues(const fexo::msiexec::Package& package) {
  return {{"TARGETDIR", kProgramFolder},
          {"ProgramMenuFolder", kApplications},
          {"SharedDataFolder", "/usr/share"},
          {"ProgramFilesFolder", "/usr/lib"},
          {"CommonAppDataFolder", "/var/lib"},
          {"DesktopFolder", ""},
          {"SourceDir", ""},
          {"Manufacturer", package.manufacturer},
          {"ProductName", package.name},
          {"ProductVersion", package.version},
          {"ProductCode", package.code},
          {"DOMENUSHORTCUT", "1"},
          {"DODESKTOPSHORTCUT", "0"},
          {"ALLUSERS", "1"}};
}

// Application entries lie directly in the system's folder, named after the package:
// tovFexo.desktop gives tovfexo.desktop, convert.desktop gives tovfexo-convert.desktop.
std::string ApplicationFileName(const std::string& file) {
  std::string lower;
  for (const char c : file) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  return lower.starts_with(kIconName) ? lower : std::string(kIconName) + "-" + lower;
}

void Write(const std::string& path, const std::string& text) {
  if (const std::error_code ec =
          fexo::platform::CreateFolders(fexo::path::FolderWithoutSeparator(path)))
    throw std::runtime_error("cannot create the folder of \"" + path + "\": " + ec.message());
  if (const std::error_code ec = fexo::platform::WriteFileAtomically(path, text))
    throw std::runtime_error("cannot write \"" + path + "\": " + ec.message());
}

// Only the entries that run the program, and the menus that hold them: the removal goes through the
// package manager, and documents and pages are the desktop's own business.
void WriteEntries(const std::string& packageFile, const std::string& root) {
  const fexo::msiexec::Package package = fexo::msiexec::ReadPackage(packageFile);
  const fexo::msiexec::Properties values = SystemValues(package);
  for (const PackageEntry& e : package.entries) {
    const bool runs = e.kind == PackageEntry::Kind::kRun || e.kind == PackageEntry::Kind::kMenu;
    if (!runs || !fexo::msiexec::ConditionHolds(e.condition, values)) continue;
    const bool application = e.folder.starts_with("[ProgramMenuFolder]");
    if (!application && !e.folder.starts_with("[SharedDataFolder]")) continue;
    fexo::msiexec::DesktopEntry entry = fexo::msiexec::BuildEntry(e, values, {});
    if (!entry.icon.empty()) entry.icon = kIconName;  // the icon theme's copy
    const std::string file =
        application ? fexo::path::Join(kApplications, ApplicationFileName(e.file))
                    : fexo::path::Join(fexo::msiexec::Expand(e.folder, values), e.file);
    Write(root + file, fexo::msiexec::EntryText(e.format, entry));
  }
}

void WriteRecord(const std::string& root) {
  fexo::TtovSetup* setup = fexo::TtovSingleton::Create<fexo::TtovSetup>();
  setup->Vendor = "tovarel";
  setup->ApplicationName = "tovFexo";
  setup->ExeName = "tovFeXo";  // the program the record speaks of, not this tool
  setup->InstallPath = kProgramFolder;
  setup->CreateMenuShortcut = true;
  setup->CreateDesktopShortcut = false;
  Write(root + "/var/lib/tovarel/tovFexo/setup.xml", fexo::SettingsXml(*setup));
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fexo_debian_files <package document> <folder>\n");
    return 2;
  }
  try {
    WriteEntries(argv[1], argv[2]);
    WriteRecord(argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fexo_debian_files: %s\n", e.what());
    fexo::TtovSingleton::ReleaseAll();
    return 1;
  }
  fexo::TtovSingleton::ReleaseAll();
  return 0;
}
