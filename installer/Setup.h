// The installation descriptor: product identity, running executable, installation choices and
// lists.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "singleton/Singleton.h"

namespace fexo {

class TtovSetup;

// Raised for settings-file, file and process errors that escape the installer; what() is the
// message shown to the user.
class SetupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum TtovShortcutKind : std::int32_t { skLink = 0, skURL = 1 };

struct TtovShortcutEntry {
  TtovShortcutKind Kind = skLink;
  std::string FileName;
  std::string Target;
  std::string WorkingDir;
  std::string URL;
};
using TtovShortcutEntries = std::vector<TtovShortcutEntry>;

struct TtovAssociatedFile {
  std::string Extension;
  std::string Caption;
  std::string Extra;
};
using TtovAssociatedFiles = std::vector<TtovAssociatedFile>;

struct TtovFileCleanup {
  std::string Path;
  bool IsFolder = false;
};
using TtovFileCleanups = std::vector<TtovFileCleanup>;

// A step report of the installation run: sender, step text, percentage 0..100. The descriptor
// does not own whatever the handler is bound to.
using TtovSetupStepEvent =
    std::function<void(TtovSetup* sender, const std::string& text, int percent)>;

// Results of CheckInstallState.
enum TtovInstallState : int {
  isNotInstalled = 0,
  isDifferentMajor = 1,
  isOlderInstalled = 2,
  isSameInstalled = 3,
  isNewerInstalled = 4,
};

// Obtained with TtovSingleton::Create<TtovSetup>() (or SingletonRef<TtovSetup>); every acquisition
// sets InstallPath, ExePath, ExeName and Version again, all other fields keep their values.
class TtovSetup : public TtovSingleton {
 public:
  std::string Vendor;
  std::string ApplicationName;
  std::string ExePath;      // folder of the running executable, with a trailing separator
  std::string ExeName;      // file name of the running executable
  std::string Version;      // "1.0.1.610"
  std::string InstallPath;  // may hold placeholders
  bool CreateMenuShortcut = false;
  bool CreateDesktopShortcut = false;
  TtovShortcutEntries Shortcuts;
  std::vector<std::string> SetupFiles;
  TtovAssociatedFiles AssociatedFiles;
  TtovSetupStepEvent OnProgress;
  TtovSetupStepEvent OnCompleted;
  TtovSetupStepEvent OnError;
  TtovFileCleanups CleanupItems;
  // Called again and again while the installer runs, so that a window can keep painting.
  std::function<void()> OnWait;
  // Why the step last reported through OnError failed, in the words of whoever failed it (the
  // installer's own line for step 4); "" when nothing failed.
  std::string StepFailure;

  // The file version compiled in from the project version: four decimal numbers joined by dots.
  static std::string GetFileVersion();

  // List operations; all append at the end.
  void AddSetupFile(const std::string& path);
  void AddLinkShortcut(const std::string& fileName, const std::string& target,
                       const std::string& workingDir);
  void AddUrlShortcut(const std::string& fileName, const std::string& url);
  // Index of the first entry whose trimmed, upper-cased extension equals the key treated alike; -1.
  int FindAssociation(const std::string& extension) const;
  void AddAssociation(const std::string& extension, const std::string& caption);
  // By index: changes the caption of an existing entry, otherwise nothing.
  void SetAssociation(int index, const std::string& caption);
  // By extension: changes the caption of the matching entry, otherwise appends a new entry.
  void SetAssociation(const std::string& extension, const std::string& caption);
  void AddCleanupItem(const std::string& path, bool isFolder);

  // The machine's folders, asked anew on every call; "" when a folder cannot be determined.
  std::string GetProgramFilesPath() const;
  std::string GetProgramsPath() const;
  std::string GetDesktopPath() const;
  std::string GetAppDataPath() const;
  std::string GetTempDirPath() const;  // with a trailing separator

  // True when the running user is the administrator (the installation changes shared folders).
  static bool IsUserAdmin();

  // Replaces the placeholders [InstallPath] ... [ExeName] in order, then collapses "//".
  std::string ExpandPath(const std::string& text) const;

  // Settings folder (app data / Vendor / ApplicationName) and the settings file in it.
  std::string SettingsFolder() const;
  std::string SettingsFilePath() const;

  // Compares the recorded installation with the running executable (TtovInstallState values).
  // Throws SetupError for an unreadable or malformed settings file or a bad boolean.
  int CheckInstallState();

  // The installation run (defined with the run itself).
  void Install();
  void SaveSettings();
  bool CopyApplicationToTemp();
  bool ExtractSetupFiles();
  bool CleanupTempFiles();

 protected:
  TtovSetup() = default;
  void InitInstance() override;

 private:
  friend class TtovSingleton;
};

}  // namespace fexo
