// The installation run: stage the settings, the program and the setup files, run the installer
// on the package, and clean the staging folder up again, reporting each of the five steps.
#include "installer/InstallRun.h"

#include <functional>

#include "installer/SettingsFile.h"
#include "installer/Setup.h"
#include "platform/FileOps.h"
#include "platform/Path.h"
#include "platform/Process.h"
#include "platform/ResourceStore.h"

namespace fexo {

namespace {

constexpr const char* kCommandLineProgram = "tovFeXo-cli";

std::string VendorFolder(const TtovSetup& setup) {
  return path::Join(setup.GetTempDirPath(), setup.Vendor);
}

std::string StagingFolder(const TtovSetup& setup) {
  return path::Join(VendorFolder(setup), setup.ApplicationName);
}

// The temporary folder may be shared with other users, so every level we add below it is ours
// alone: created owner-only, and an existing one is taken only when it is a real folder of ours
// (a link or another user's folder there could send the staged files anywhere).
std::error_code CreateStagingFolder(const TtovSetup& setup) {
  std::string folder = setup.GetTempDirPath();
  if (std::error_code ec = platform::CreateFolders(folder)) return ec;
  for (const std::string& name : {setup.Vendor, setup.ApplicationName}) {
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
    return platform::RunAndWait(commandLine) == 0;
  } catch (const platform::ProcessError& e) {
    throw SetupError(e.what());
  }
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
  AddCleanupItem(staging, true);
  if (const std::error_code ec = CreateStagingFolder(*this)) {
    throw SetupError(StagingFailure(staging, ec));
  }
  const std::string settingsFile = path::Join(staging, "setup.xml");
  if (const std::error_code ec = platform::WriteFileAtomically(settingsFile, SettingsXml(*this))) {
    throw SetupError("The settings file \"" + settingsFile +
                     "\" cannot be written: " + ec.message() + ".");
  }
  AddCleanupItem(settingsFile, false);
}

bool TtovSetup::CopyApplicationToTemp() {
  if (CreateStagingFolder(*this)) return false;
  const std::string staged = path::Join(StagingFolder(*this), ExeName);
  if (platform::CopyFileReplacing(path::Join(ExePath, ExeName), staged)) return false;
  AddCleanupItem(staged, false);
  // The batch command line travels with the program when it was built beside it.
  const std::string companion = path::Join(ExePath, kCommandLineProgram);
  if (platform::KindOf(companion) == platform::Kind::kFile) {
    const std::string stagedCompanion = path::Join(StagingFolder(*this), kCommandLineProgram);
    if (platform::CopyFileReplacing(companion, stagedCompanion)) return false;
    AddCleanupItem(stagedCompanion, false);
  }
  return true;
}

bool TtovSetup::ExtractSetupFiles() {
  if (CreateStagingFolder(*this)) return false;
  const std::string staging = StagingFolder(*this);
  for (const std::string& entry : SetupFiles) {
    const std::string fileName = path::FileName(entry);
    const std::string baseName = WithoutEveryExtension(fileName);
    const NamedResource* resource = ResourceStore::Instance().FindByName(baseName);
    if (!resource) return false;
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
    if (ec) ok = false;
  }
  CleanupItems.clear();
  return ok;
}

}  // namespace fexo
