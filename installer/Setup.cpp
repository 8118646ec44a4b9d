// The installation descriptor: its initialisation on every acquisition and its list operations.
#include "installer/Setup.h"

#include <algorithm>

#include "platform/Path.h"
#include "platform/ShellFolders.h"
#include "platform/UserRights.h"

namespace fexo {

namespace {

// Association keys compare after trimming blanks and upper-casing ASCII letters.
std::string AssociationKey(const std::string& extension) {
  // Only ASCII letters change case and other bytes are kept, so ".txt" and ".TXT" give the same
  // key.
  std::string key = path::TrimControl(extension);
  std::transform(key.begin(), key.end(), key.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; });
  return key;
}

}  // namespace

void TtovSetup::InitInstance() {
  // Runs on every acquisition, so an InstallPath read by CheckInstallState or set by a caller is
  // replaced by the executable's folder again; ExePath gets the same folder with its trailing
  // separator.
  const std::string exe = platform::ExecutablePath();
  InstallPath = path::FolderWithSeparator(exe);
  ExePath = InstallPath;
  ExeName = path::FileName(exe);
  Version = GetFileVersion();
}

std::string TtovSetup::GetFileVersion() {
  return std::to_string(FEXO_VERSION_MAJOR) + '.' + std::to_string(FEXO_VERSION_MINOR) + '.' +
         std::to_string(FEXO_VERSION_PATCH) + '.' + std::to_string(FEXO_VERSION_TWEAK);
}

void TtovSetup::AddSetupFile(const std::string& path) { SetupFiles.push_back(path); }

void TtovSetup::AddLinkShortcut(const std::string& fileName, const std::string& target,
                                const std::string& workingDir) {
  // A link entry leaves URL empty, and a URL entry leaves Target and WorkingDir empty.
  Shortcuts.push_back({skLink, fileName, target, workingDir, {}});
}

void TtovSetup::AddUrlShortcut(const std::string& fileName, const std::string& url) {
  Shortcuts.push_back({skURL, fileName, {}, {}, url});
}

int TtovSetup::FindAssociation(const std::string& extension) const {
  const std::string key = AssociationKey(extension);
  // The key of each entry is computed again on every search; with duplicate entries the earliest
  // wins.
  for (std::size_t i = 0; i < AssociatedFiles.size(); ++i) {
    if (AssociationKey(AssociatedFiles[i].Extension) == key) return static_cast<int>(i);
  }
  return -1;
}

void TtovSetup::AddAssociation(const std::string& extension, const std::string& caption) {
  // Extra is left empty, and the add does not check for an existing entry, so FindAssociation then
  // finds only the earliest one.
  AssociatedFiles.push_back({extension, caption, {}});
}

void TtovSetup::SetAssociation(int index, const std::string& caption) {
  // An index out of range, including the -1 that FindAssociation returns, is ignored.
  if (index >= 0 && static_cast<std::size_t>(index) < AssociatedFiles.size())
    AssociatedFiles[index].Caption = caption;
}

void TtovSetup::SetAssociation(const std::string& extension, const std::string& caption) {
  const int index = FindAssociation(extension);
  if (index >= 0) {
    AssociatedFiles[index].Caption = caption;
  } else {
    AddAssociation(extension, caption);
  }
}

void TtovSetup::AddCleanupItem(const std::string& path, bool isFolder) {
  CleanupItems.push_back({path, isFolder});
}

std::string TtovSetup::GetProgramFilesPath() const {
  return platform::ShellFolder(platform::ShellFolderId::ProgramFiles);
}
std::string TtovSetup::GetProgramsPath() const {
  return platform::ShellFolder(platform::ShellFolderId::CommonPrograms);
}
std::string TtovSetup::GetDesktopPath() const {
  return platform::ShellFolder(platform::ShellFolderId::CommonDesktop);
}
std::string TtovSetup::GetAppDataPath() const {
  return platform::ShellFolder(platform::ShellFolderId::CommonAppData);
}
std::string TtovSetup::GetTempDirPath() const { return platform::TempFolder(); }

bool TtovSetup::IsUserAdmin() { return platform::IsAdministrator(); }

std::string TtovSetup::SettingsFolder() const {
  // The app data folder is asked for anew on each call, and Vendor and ApplicationName are joined
  // beneath it.
  return path::Join(path::Join(GetAppDataPath(), Vendor), ApplicationName);
}

std::string TtovSetup::SettingsFilePath() const {
  return path::Join(SettingsFolder(), "setup.xml");
}

}  // namespace fexo
