// Installing a package and removing an installed product, each all or nothing.
#include "platform/msiexec/Installer.h"

#include <stdlib.h>

#include <memory>
#include <ostream>

#include "platform/FileOps.h"
#include "platform/Path.h"
#include "platform/Process.h"
#include "platform/ShellFolders.h"
#include "platform/msiexec/DesktopEntry.h"
#include "platform/msiexec/InstallRecord.h"
#include "platform/msiexec/Package.h"
#include "platform/msiexec/Transaction.h"

namespace fexo::msiexec {

namespace {

using platform::Kind;
using platform::KindOf;
using platform::ShellFolderId;

constexpr const char* kRecordFile = "record.xml";
constexpr const char* kMimeCache = "mimeinfo.cache";

std::string AbsolutePackagePath(const std::string& package) {
  std::unique_ptr<char, decltype(&free)> resolved(realpath(package.c_str(), nullptr), &free);
  if (!resolved) throw PackageError("cannot open the package \"" + package + "\"");
  return resolved.get();
}

std::string RequiredFolder(ShellFolderId id, const char* what) {
  std::string folder = platform::ShellFolder(id);
  if (folder.empty() || folder.front() != path::kSeparator) {
    throw InstallError(std::string("the ") + what + " folder cannot be determined");
  }
  return folder;
}

// The placeholder values: properties, then the machine's folders and the product's identity.
Properties PlaceholderValues(const Package& package, const Arguments& args,
                             const std::string& sourceDir) {
  Properties values;
  values["ProgramFilesFolder"] = platform::ShellFolder(ShellFolderId::ProgramFiles);
  values["ProgramMenuFolder"] = platform::ShellFolder(ShellFolderId::CommonPrograms);
  values["DesktopFolder"] = platform::ShellFolder(ShellFolderId::CommonDesktop);
  values["CommonAppDataFolder"] = platform::ShellFolder(ShellFolderId::CommonAppData);
  values["SourceDir"] = sourceDir;
  values["Manufacturer"] = package.manufacturer;
  values["ProductName"] = package.name;
  values["ProductVersion"] = package.version;
  values["ProductCode"] = package.code;
  // Defaults may be written with placeholders; values from the command line are taken literally.
  for (const auto& [name, value] : package.defaults) {
    if (!args.properties.contains(name)) values[name] = Expand(value, values);
  }
  for (const auto& [name, value] : args.properties) values[name] = value;
  return values;
}

void CheckTargetDir(Properties& values) {
  std::string& target = values["TARGETDIR"];
  if (target.empty() || target.front() != path::kSeparator) {
    throw InstallError("TARGETDIR \"" + target + "\" is not an absolute folder");
  }
  if (!IsRepresentable(target)) {
    throw InstallError("TARGETDIR holds characters a desktop entry cannot carry");
  }
  while (target.size() > 1 && path::EndsWithSeparator(target)) target.pop_back();
}

DesktopEntry BuildEntry(const PackageEntry& e, const Properties& values,
                        const std::string& recordFolder, const std::string& code) {
  DesktopEntry entry;
  entry.name = Expand(e.name, values);
  entry.comment = Expand(e.comment, values);
  entry.mimeTypes = e.mimeTypes;
  entry.noDisplay = e.noDisplay;
  switch (e.kind) {
    case PackageEntry::Kind::kRun:
      entry.exec = {Expand(e.target, values)};
      entry.workingDir = Expand(e.workingDir, values);
      entry.takesFile = e.takesFile;
      break;
    case PackageEntry::Kind::kOpen:
      entry.type = DesktopEntry::Type::kLink;
      entry.url = FileUrl(Expand(e.target, values));
      break;
    case PackageEntry::Kind::kUrl:
      entry.type = DesktopEntry::Type::kLink;
      entry.url = Expand(e.target, values);
      break;
    case PackageEntry::Kind::kUninstall:
      entry.exec = {path::Join(recordFolder, "msiexec"), "/X", code};
      break;
  }
  for (const std::string* text : {&entry.name, &entry.comment, &entry.workingDir, &entry.url}) {
    if (!IsRepresentable(*text))
      throw InstallError("\"" + *text + "\" cannot be written into a desktop entry");
  }
  for (const std::string& arg : entry.exec) {
    if (!IsRepresentable(arg))
      throw InstallError("\"" + arg + "\" cannot be written into a desktop entry");
  }
  return entry;
}

// Lets the menus see the changed entries; a missing tool or a failed refresh only warns.
bool RefreshDesktopDatabase(const std::string& folder, std::ostream& log) {
  const std::string tool = platform::FindProgramOnPath("update-desktop-database");
  if (tool.empty() || KindOf(folder) != Kind::kFolder) return false;
  const std::string commandLine = tool + " -q " + platform::QuoteArgument(folder);
  try {
    if (platform::RunProgram({tool, "-q", folder}, commandLine) != 0) {
      log << "msiexec: warning: " << commandLine << " failed\n";
    }
  } catch (const platform::ProcessError& e) {
    log << "msiexec: warning: " << e.what() << '\n';
  }
  return true;
}

void InstallFilesAndEntries(const Package& package, const Properties& values,
                            const std::string& recordFolder, Transaction& tx) {
  const std::string& sourceDir = values.at("SourceDir");
  for (const PackageFile& file : package.files) {
    if (file.optional &&
        platform::KindOf(path::Join(sourceDir, file.source)) != platform::Kind::kFile) {
      continue;
    }
    const std::string folder = Expand(file.folder, values);
    tx.CreateFolders(folder);
    tx.InstallCopy(path::Join(sourceDir, file.source), path::Join(folder, file.source), file.mode);
  }
  for (const PackageEntry& e : package.entries) {
    if (!ConditionHolds(e.condition, values)) continue;
    const DesktopEntry entry = BuildEntry(e, values, recordFolder, package.code);
    const std::string folder = Expand(e.folder, values);
    tx.CreateFolders(folder);
    tx.InstallText(path::Join(folder, e.file), DesktopEntryText(entry), e.mode);
  }
}

std::string ResolveProductCode(const std::string& packageOrCode) {
  const bool looksLikePath = packageOrCode.find(path::kSeparator) != std::string::npos ||
                             path::Extension(packageOrCode) == ".msi";
  if (looksLikePath || KindOf(packageOrCode) == Kind::kFile) {
    return ReadPackage(AbsolutePackagePath(packageOrCode)).code;
  }
  if (!IsPlainName(packageOrCode))
    throw PackageError("\"" + packageOrCode + "\" is no package or product code");
  return packageOrCode;
}

}  // namespace

void Install(const Arguments& args, std::ostream& log) {
  const std::string packagePath = AbsolutePackagePath(args.package);
  const Package package = ReadPackage(packagePath);
  Properties values = PlaceholderValues(package, args, path::FolderWithoutSeparator(packagePath));
  CheckTargetDir(values);
  const std::string programs = RequiredFolder(ShellFolderId::CommonPrograms, "start menu");
  const std::string recordFolder =
      RecordFolder(RequiredFolder(ShellFolderId::CommonAppData, "application data"), package.code);
  if (KindOf(path::Join(recordFolder, kRecordFile)) != Kind::kMissing) {
    throw InstallError(package.name + " is already installed; uninstall it first: msiexec /X " +
                       package.code);
  }
  const std::string self = platform::ExecutablePath();
  if (self.empty()) throw InstallError("the installer cannot find its own program file");

  Transaction tx(log);
  bool refreshed = false;
  try {
    InstallFilesAndEntries(package, values, recordFolder, tx);
    tx.CreateFolders(recordFolder);
    tx.InstallCopy(packagePath, path::Join(recordFolder, "package.msi"), 0644);
    tx.InstallCopy(self, path::Join(recordFolder, "msiexec"), 0755);

    const std::string cache = path::Join(programs, kMimeCache);
    const bool cacheExisted = KindOf(cache) != Kind::kMissing;
    refreshed = RefreshDesktopDatabase(programs, log);
    if (!cacheExisted && KindOf(cache) == Kind::kFile) tx.AdoptCreatedFile(cache);

    const InstallRecord record{package.code, package.name, package.version, tx.CreatedFolders(),
                               tx.InstalledFiles()};
    tx.InstallText(path::Join(recordFolder, kRecordFile), RecordXml(record), 0644);
    tx.Commit();
  } catch (...) {
    tx.Rollback();
    if (refreshed) RefreshDesktopDatabase(programs, log);
    throw;
  }
}

void Uninstall(const Arguments& args, std::ostream& log) {
  const std::string code = ResolveProductCode(args.package);
  const std::string programs = platform::ShellFolder(ShellFolderId::CommonPrograms);
  const std::string recordFolder =
      RecordFolder(RequiredFolder(ShellFolderId::CommonAppData, "application data"), code);
  const std::string recordPath = path::Join(recordFolder, kRecordFile);
  if (KindOf(recordPath) != Kind::kFile)
    throw NotInstalled("the product " + code + " is not installed");
  std::string text;
  if (const std::error_code ec = platform::ReadFile(recordPath, kMaxRecordSize, text)) {
    throw InstallError("cannot read \"" + recordPath + "\": " + ec.message());
  }
  const InstallRecord record = ParseRecord(text);

  Transaction tx(log);
  for (auto it = record.files.rbegin(); it != record.files.rend(); ++it) {
    const Kind kind = KindOf(*it);
    if (kind == Kind::kMissing) continue;  // already gone: nothing to undo
    if (kind == Kind::kFolder) {
      log << "msiexec: warning: \"" << *it << "\" is now a folder and stays\n";
      continue;
    }
    tx.RemoveFile(*it);
  }
  tx.RemoveFile(recordPath);
  tx.Commit();

  for (auto it = record.folders.rbegin(); it != record.folders.rend(); ++it) {
    const std::error_code ec = platform::RemoveEmptyFolder(*it);
    if (ec && ec != std::errc::no_such_file_or_directory) {
      log << "msiexec: note: \"" << *it << "\" stays: " << ec.message() << '\n';
    }
  }
  if (!programs.empty()) RefreshDesktopDatabase(programs, log);
}

int Run(const Arguments& args, std::ostream& log) {
  const auto fail = [&log](const std::exception& e, int code) {
    log << "msiexec: " << e.what() << " (error " << code << ")\n";
    return code;
  };
  try {
    if (args.action == Action::kInstall) {
      Install(args, log);
    } else {
      Uninstall(args, log);
    }
    return kSuccess;
  } catch (const Cancelled& e) {
    return fail(e, kUserExit);
  } catch (const PackageError& e) {
    return fail(e, kBadPackage);
  } catch (const NotInstalled& e) {
    return fail(e, kUnknownProduct);
  } catch (const std::exception& e) {
    return fail(e, CancelRequested() ? kUserExit : kInstallFailure);
  }
}

}  // namespace fexo::msiexec
