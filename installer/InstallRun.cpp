// The installation run: stage the settings, the program and the setup files, run the installer
// on the package, and clean the staging folder up again, reporting each of the five steps.
#include "installer/InstallRun.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "installer/SettingsFile.h"
#include "installer/Setup.h"
#include "platform/FileOps.h"
#include "platform/Path.h"
#include "platform/Process.h"
#include "platform/ResourceStore.h"
#include "platform/msiexec/Journal.h"
#include "resources/EmbeddedFiles.h"

namespace fexo {

namespace {

constexpr const char* kCommandLineProgram = "tovFeXo-cli";

constexpr const char* kIconFile = "tovFeXo.png";
constexpr const char* kIconKey = "package/tovFeXo.png";

std::string VendorFolder(const TtovSetup& setup) {
  return path::Join(setup.GetTempDirPath(), setup.Vendor);
}

std::string ProductTempFolder(const TtovSetup& setup) {
  return path::Join(VendorFolder(setup), setup.ApplicationName);
}

// Every run stages into a folder of its own, named after its process, so that two wizards
// never mix their files and a run can tell the leftovers of a killed one from a live one's.
std::string StagingFolder(const TtovSetup& setup) {
  return path::Join(ProductTempFolder(setup), std::to_string(::getpid()));
}

bool IsNumber(const std::string& name) {
  return !name.empty() && name.size() < 12 &&
         std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool ProcessIsGone(const std::string& pidText) {
  const long pid = std::stol(pidText);
  return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Clears the staging folders that killed runs left: their files (a staging folder holds no
// folders), then the folder. Another user's, or one that holds more, stays. Returns the folders
// removed.
std::vector<std::string> ClearStaleStagingFolders(const TtovSetup& setup) {
  const std::string product = ProductTempFolder(setup);
  std::vector<std::string> removed;
  DIR* dir = ::opendir(product.c_str());
  if (!dir) return removed;
  std::vector<std::string> stale;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (IsNumber(name) && name != std::to_string(::getpid()) && ProcessIsGone(name))
      stale.push_back(path::Join(product, name));
  }
  ::closedir(dir);
  for (const std::string& folder : stale) {
    if (platform::KindOf(folder) != platform::Kind::kFolder) continue;
    if (DIR* inner = ::opendir(folder.c_str())) {
      std::vector<std::string> files;
      while (const dirent* e = ::readdir(inner)) {
        const std::string name = e->d_name;
        const std::string file = path::Join(folder, name);
        const platform::Kind kind = platform::KindOf(file);
        if (kind == platform::Kind::kFile || kind == platform::Kind::kSymlink)
          files.push_back(file);
      }
      ::closedir(inner);
      for (const std::string& file : files) platform::DeleteFile(file);
    }
    if (!platform::RemoveEmptyFolder(folder)) removed.push_back(folder);
  }
  return removed;
}

// A real folder (not a link) of the effective user.
bool IsOwnFolder(const std::string& folder) {
  struct stat info {};
  return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

// A shared level above the staging folders that stays because other runs' staging folders are
// still in it is no failure of this run.
bool HoldsOnlyOtherRuns(const TtovSetup& setup, const std::string& folder) {
  const bool isProduct = folder == ProductTempFolder(setup);
  if (!isProduct && folder != VendorFolder(setup)) return false;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return false;
  bool onlyRuns = true;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string child = path::Join(folder, name);
    const bool run = isProduct
                         ? IsNumber(name) && platform::KindOf(child) == platform::Kind::kFolder
                         : child == ProductTempFolder(setup) && HoldsOnlyOtherRuns(setup, child);
    if (!run) onlyRuns = false;
  }
  ::closedir(dir);
  return onlyRuns;
}

// The temporary folder may be shared with other users, so every level we add below it is ours
// alone: created owner-only, and an existing one is taken only when it is a real folder of ours
// (a link or another user's folder there could send the staged files anywhere).
std::error_code CreateStagingFolder(const TtovSetup& setup) {
  std::string folder = setup.GetTempDirPath();
  if (std::error_code ec = platform::CreateFolders(folder)) return ec;
  for (const std::string& name :
       {setup.Vendor, setup.ApplicationName, path::FileName(StagingFolder(setup))}) {
    std::size_t start = 0;
    while (start <= name.size()) {
      const std::size_t end = std::min(name.find(path::kSeparator, start), name.size());
      const std::string part = name.substr(start, end - start);
      start = end + 1;
      if (part.empty()) continue;
      folder = path::Join(folder, part);
      if (std::error_code ec = platform::CreatePrivateFolder(folder)) return ec;
    }
  }
  return {};
}

std::string StagingFailure(const std::string& staging, std::error_code ec) {
  std::string reason = ec.message();
  if (ec == std::errc::too_many_symbolic_link_levels)
    reason = "a symbolic link stands in its place";
  if (ec == std::errc::operation_not_permitted)
    reason = "a folder of another user stands in its place";
  return "The staging folder \"" + staging + "\" cannot be created: " + reason + ".";
}

void Report(TtovSetup& setup, const TtovSetupStepEvent& event, const std::string& text,
            int percent) {
  if (event) event(&setup, text, percent);
}

// One step: OnProgress, the work, then OnCompleted or OnError with the same text.
void RunStep(TtovSetup& setup, const std::string& text, int start, int done, int failed,
             const std::function<bool()>& work) {
  setup.StepFailure.clear();
  Report(setup, setup.OnProgress, text, start);
  if (work()) {
    Report(setup, setup.OnCompleted, text, done);
  } else {
    Report(setup, setup.OnError, text, failed);
  }
}

bool RunPackageInstaller(TtovSetup& setup) {
  const std::string packageFile = path::Join(StagingFolder(setup), PackageFileName(setup.ExeName));
  const std::string commandLine = InstallerCommandLine(
      platform::InstallerProgramPath(), packageFile, setup.ExpandPath(setup.InstallPath),
      setup.CreateMenuShortcut, setup.CreateDesktopShortcut);
  try {
    std::string said;
    const platform::ProgramEnd end = platform::RunAndWatch(commandLine, setup.OnWait, said);
    if (end.signal != 0) {
      // What it said last was no reason: it was cut off. Its journal lets the next run undo.
      setup.StepFailure = "the installer was stopped (" + platform::KilledBySignal(end.signal) +
                          "); the next installation undoes what it had begun";
      return false;
    }
    if (end.exitCode == 0) return true;
    // The installer's own words: its last line, without its name in front.
    constexpr std::string_view kPrefix = "msiexec: ";
    if (said.starts_with(kPrefix)) said.erase(0, kPrefix.size());
    setup.StepFailure =
        said.empty() ? "the installer ended with exit code " + std::to_string(end.exitCode) : said;
    return false;
  } catch (const platform::ProcessError& e) {
    throw SetupError(e.what());
  }
}

// Fails the step with the reason the user reads beside it.
bool Failed(TtovSetup& setup, const std::string& reason) {
  setup.StepFailure = reason;
  return false;
}

std::string CannotCopy(const std::string& from, const std::string& to, std::error_code ec) {
  return "cannot copy \"" + from + "\" to \"" + to + "\": " + ec.message();
}

}  // namespace

std::string WithoutEveryExtension(const std::string& fileName) {
  const std::string extension = path::Extension(fileName);
  if (extension.empty()) return fileName;
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = fileName.find(extension); at != std::string::npos;
       at = fileName.find(extension, from)) {
    out.append(fileName, from, at - from);
    from = at + extension.size();
  }
  out.append(fileName, from, std::string::npos);
  return out;
}

std::string PackageFileName(const std::string& exeName) {
  return WithoutEveryExtension(exeName) + ".msi";
}

std::string InstallerCommandLine(const std::string& program, const std::string& packageFile,
                                 const std::string& targetDir, bool menuShortcut,
                                 bool desktopShortcut) {
  std::string parameters = " /I " + platform::QuoteArgument(packageFile);
  parameters += " TARGETDIR=" + platform::QuoteArgument(targetDir);
  parameters += menuShortcut ? " DOMENUSHORTCUT=1" : " DOMENUSHORTCUT=0";
  parameters += desktopShortcut ? " DODESKTOPSHORTCUT=1" : " DODESKTOPSHORTCUT=0";
  parameters += " ALLUSERS=1";
  return platform::QuoteArgument(program) + " " + parameters;
}

std::vector<std::string> ClearLeftoversOfKilledRuns(const TtovSetup& setup) {
  std::vector<std::string> removed;
  // A link or another user's folder on the way could point the clearing anywhere.
  if (IsOwnFolder(VendorFolder(setup)) && IsOwnFolder(ProductTempFolder(setup)))
    removed = ClearStaleStagingFolders(setup);
  if (const std::string appData = setup.GetAppDataPath(); !appData.empty()) {
    for (std::string& temporary : msiexec::DeleteTemporariesOfKilledRun(appData))
      removed.push_back(std::move(temporary));
  }
  return removed;
}

std::string UninstallHint(const TtovSetup& setup) {
  // Installed by the system's package manager: removed through it.
  const std::string dpkgList =
      path::Join(path::Join(path::Join(setup.GetAppDataPath(), "dpkg"), "info"), "tovfexo.list");
  if (platform::KindOf(dpkgList) == platform::Kind::kFile)
    return "the system's package manager, as the administrator: apt remove tovfexo";
  // The product code is the vendor and the name joined by a dot; the installer keeps its copy
  // of itself in the record folder of that code.
  const std::string code = setup.Vendor + "." + setup.ApplicationName;
  const std::string program =
      path::Join(path::Join(path::Join(setup.GetAppDataPath(), "msiexec"), code), "msiexec");
  return "the menu entry \"Uninstall " + setup.ApplicationName +
         "\" or, as the administrator, the command: " + platform::QuoteArgument(program) + " /X " +
         code;
}

void TtovSetup::Install() {
  RunStep(*this, "Saving setup settings: " + StagingFolder(*this), 0, 20, -1, [this] {
    SaveSettings();
    return true;
  });
  RunStep(*this, "Copying the application to temporary folder", 20, 40, 30,
          [this] { return CopyApplicationToTemp(); });
  RunStep(*this, "Extracting setup files", 40, 60, 50, [this] { return ExtractSetupFiles(); });
  RunStep(*this, "Executing .msi Installer", 60, 80, 70,
          [this] { return RunPackageInstaller(*this); });
  RunStep(*this, "Cleaning up the temporary folder", 80, 100, 90,
          [this] { return CleanupTempFiles(); });
}

void TtovSetup::SaveSettings() {
  const std::string staging = StagingFolder(*this);
  AddCleanupItem(VendorFolder(*this), true);
  AddCleanupItem(ProductTempFolder(*this), true);
  AddCleanupItem(staging, true);
  if (const std::error_code ec = CreateStagingFolder(*this)) {
    throw SetupError(StagingFailure(staging, ec));
  }
  // Only once the levels above are known to be our own real folders.
  ClearStaleStagingFolders(*this);
  const std::string settingsFile = path::Join(staging, "setup.xml");
  if (const std::error_code ec = platform::WriteFileAtomically(settingsFile, SettingsXml(*this))) {
    throw SetupError("The settings file \"" + settingsFile +
                     "\" cannot be written: " + ec.message() + ".");
  }
  AddCleanupItem(settingsFile, false);
}

bool TtovSetup::CopyApplicationToTemp() {
  if (const std::error_code ec = CreateStagingFolder(*this))
    return Failed(*this, StagingFailure(StagingFolder(*this), ec));
  const std::string staged = path::Join(StagingFolder(*this), ExeName);
  const std::string program = path::Join(ExePath, ExeName);
  if (const std::error_code ec = platform::CopyFileReplacing(program, staged))
    return Failed(*this, CannotCopy(program, staged, ec));
  AddCleanupItem(staged, false);
  // The batch command line travels with the program when it was built beside it.
  const std::string companion = path::Join(ExePath, kCommandLineProgram);
  if (platform::KindOf(companion) == platform::Kind::kFile) {
    const std::string stagedCompanion = path::Join(StagingFolder(*this), kCommandLineProgram);
    if (const std::error_code ec = platform::CopyFileReplacing(companion, stagedCompanion))
      return Failed(*this, CannotCopy(companion, stagedCompanion, ec));
    AddCleanupItem(stagedCompanion, false);
  }
  // The icon the desktop entries show travels with the program.
  const std::span<const unsigned char> icon = FindEmbeddedFile(kIconKey);
  if (icon.empty()) return Failed(*this, "the program carries no icon");
  const std::string stagedIcon = path::Join(StagingFolder(*this), kIconFile);
  if (const std::error_code ec = platform::WriteFileAtomically(stagedIcon, icon))
    return Failed(*this, "cannot write \"" + stagedIcon + "\": " + ec.message());
  AddCleanupItem(stagedIcon, false);
  return true;
}

bool TtovSetup::ExtractSetupFiles() {
  if (const std::error_code ec = CreateStagingFolder(*this))
    return Failed(*this, StagingFailure(StagingFolder(*this), ec));
  const std::string staging = StagingFolder(*this);
  for (const std::string& entry : SetupFiles) {
    const std::string fileName = path::FileName(entry);
    const std::string baseName = WithoutEveryExtension(fileName);
    const NamedResource* resource = ResourceStore::Instance().FindByName(baseName);
    if (!resource) return Failed(*this, "the program carries no setup file \"" + baseName + "\"");
    const std::string target = path::Join(staging, baseName + path::Extension(fileName));
    if (const std::error_code ec = platform::WriteFileAtomically(target, resource->bytes)) {
      throw SetupError("The setup file \"" + target + "\" cannot be written: " + ec.message() +
                       ".");
    }
    AddCleanupItem(target, false);
  }
  return true;
}

bool TtovSetup::CleanupTempFiles() {
  bool ok = true;
  for (auto it = CleanupItems.rbegin(); it != CleanupItems.rend(); ++it) {
    const std::error_code ec =
        it->IsFolder ? platform::RemoveEmptyFolder(it->Path) : platform::DeleteFile(it->Path);
    if (!ec || (it->IsFolder && ec == std::errc::directory_not_empty &&
                HoldsOnlyOtherRuns(*this, it->Path))) {
      continue;
    }
    if (ok) StepFailure = "\"" + it->Path + "\" cannot be removed: " + ec.message();
    ok = false;
  }
  CleanupItems.clear();
  return ok;
}

}  // namespace fexo
