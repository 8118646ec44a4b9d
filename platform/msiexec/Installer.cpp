// Installing a package and removing an installed product, each all or nothing.
#include "platform/msiexec/Installer.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <utility>

#include "platform/FileLock.h"
#include "platform/FileOps.h"
#include "platform/Path.h"
#include "platform/Process.h"
#include "platform/RunningPrograms.h"
#include "platform/ShellFolders.h"
#include "platform/msiexec/DesktopEntry.h"
#include "platform/msiexec/InstallRecord.h"
#include "platform/msiexec/Journal.h"
#include "platform/msiexec/Package.h"
#include "platform/msiexec/Transaction.h"

namespace fexo::msiexec {

namespace {

using platform::Kind;
using platform::KindOf;
using platform::ShellFolderId;

constexpr const char* kRecordFile = "record.xml";
constexpr const char* kMimeCache = "mimeinfo.cache";
// The removal dialog, kept with the recorded stand-in when it lies beside this program.
constexpr const char* kUninstaller = "tovFeXo-uninstall";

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
  values["SharedDataFolder"] = platform::ShellFolder(ShellFolderId::CommonData);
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
  // Launchers read a '%' in a program's path as the start of a field code and refuse the entry.
  if (target.find('%') != std::string::npos) {
    throw InstallError("the installation folder \"" + target +
                       "\" holds a '%', which desktop entries cannot carry; choose a folder "
                       "without it");
  }
  while (target.size() > 1 && path::EndsWithSeparator(target)) target.pop_back();
}

// How the removal is started: through the removal dialog when it is installed, else the stand-in.
std::vector<std::string> UninstallCommand(const std::string& recordFolder, const std::string& code,
                                          bool withDialog) {
  if (withDialog) return {path::Join(recordFolder, kUninstaller), code};
  return {path::Join(recordFolder, "msiexec"), "/X", code};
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

void ChangeOwner(const std::string& path, unsigned uid, unsigned gid) {
  if (::lchown(path.c_str(), uid, gid) != 0) {
    throw InstallError("cannot give \"" + path + "\" to its user: " +
                       std::error_code(errno, std::generic_category()).message());
  }
}

// The package's files (but those marked last) and entries; the folders of the last files are
// created here too, so that the record lists them.
void InstallFilesAndEntries(const Package& package, const Properties& values,
                            const std::vector<std::string>& uninstall, Transaction& tx) {
  const std::string& sourceDir = values.at("SourceDir");
  for (const PackageFile& file : package.files) {
    if (file.optional &&
        platform::KindOf(path::Join(sourceDir, file.source)) != platform::Kind::kFile) {
      continue;
    }
    const std::string folder = Expand(file.folder, values);
    tx.CreateFolders(folder);
    if (!file.last) {
      tx.InstallCopy(path::Join(sourceDir, file.source), path::Join(folder, file.source),
                     file.mode);
    }
  }
  unsigned uid = 0;
  unsigned gid = 0;
  const bool forCaller = platform::DesktopOwner(uid, gid);
  for (const PackageEntry& e : package.entries) {
    if (!ConditionHolds(e.condition, values)) continue;
    const DesktopEntry entry = BuildEntry(e, values, uninstall);
    const std::string folder = Expand(e.folder, values);
    const bool newFolder = KindOf(folder) == Kind::kMissing;
    tx.CreateFolders(folder);
    const std::string file = path::Join(folder, e.file);
    std::string text;
    try {
      text = EntryText(e.format, entry);
    } catch (const std::invalid_argument& error) {
      throw InstallError(std::string(error.what()) + "; \"" + file + "\" is not installed");
    }
    tx.InstallText(file, text, e.mode);
    // Under sudo the shortcut on the caller's desktop (and a desktop folder made for it) belongs
    // to the caller, who must be able to move, change and trust it.
    if (forCaller && folder == values.at("DesktopFolder")) {
      if (newFolder) ChangeOwner(folder, uid, gid);
      ChangeOwner(file, uid, gid);
    }
  }
}

// The files marked last: (source, destination, mode).
struct LastFile {
  std::string from;
  std::string to;
  mode_t mode;
};
std::vector<LastFile> LastFiles(const Package& package, const Properties& values) {
  const std::string& sourceDir = values.at("SourceDir");
  std::vector<LastFile> out;
  for (const PackageFile& file : package.files) {
    if (!file.last) continue;
    if (file.optional &&
        platform::KindOf(path::Join(sourceDir, file.source)) != platform::Kind::kFile) {
      continue;
    }
    out.push_back({path::Join(sourceDir, file.source),
                   path::Join(Expand(file.folder, values), file.source), file.mode});
  }
  return out;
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

// A refreshed cache that was there before must follow the entries that are gone again.
void RefreshExistingCache(const std::string& programs, std::ostream& log) {
  if (!programs.empty() && KindOf(path::Join(programs, kMimeCache)) == Kind::kFile)
    RefreshDesktopDatabase(programs, log);
}

void Install(const Arguments& args, JournalFile& journal, std::ostream& log) {
  const std::string packagePath = AbsolutePackagePath(args.package);
  const Package package = ReadPackage(packagePath);
  Properties values = PlaceholderValues(package, args, path::FolderWithoutSeparator(packagePath));
  CheckTargetDir(values);
  const std::string programs = RequiredFolder(ShellFolderId::CommonPrograms, "start menu");
  const std::string recordFolder =
      RecordFolder(RequiredFolder(ShellFolderId::CommonAppData, "application data"), package.code);
  if (KindOf(path::Join(recordFolder, kRecordFile)) != Kind::kMissing) {
    throw InstallError(
        package.name +
        " is already installed; uninstall it first with the menu entry \"Uninstall " +
        package.name + "\" or the command: " + path::Join(recordFolder, "msiexec") + " /X " +
        package.code);
  }
  const std::string self = platform::ExecutablePath();
  if (self.empty()) throw InstallError("the installer cannot find its own program file");
  const std::string dialog = path::Join(path::FolderWithoutSeparator(self), kUninstaller);
  const bool withDialog = KindOf(dialog) == Kind::kFile;
  const std::vector<LastFile> lastFiles = LastFiles(package, values);
  // The record the program checks is there without ours: another installation (the system's
  // package, say) owns it. Told before anything is changed, rather than found at the end.
  for (const LastFile& file : lastFiles) {
    if (KindOf(file.to) != Kind::kMissing) {
      throw InstallError("\"" + file.to + "\" already exists: " + package.name +
                         " is installed in another way (as a system package?); remove that "
                         "installation first");
    }
  }

  Transaction tx(journal, package.code, log);
  try {
    InstallFilesAndEntries(package, values,
                           UninstallCommand(recordFolder, package.code, withDialog), tx);
    tx.CreateFolders(recordFolder);
    tx.InstallCopy(packagePath, path::Join(recordFolder, "package.msi"), 0644);
    tx.InstallCopy(self, path::Join(recordFolder, "msiexec"), 0755);
    if (withDialog) tx.InstallCopy(dialog, path::Join(recordFolder, kUninstaller), 0755);

    const std::string cache = path::Join(programs, kMimeCache);
    if (KindOf(cache) == Kind::kMissing && KindOf(programs) == Kind::kFolder)
      tx.AnnounceFile(cache);
    RefreshDesktopDatabase(programs, log);
    StopPoint();

    InstallRecord record{package.code, package.name, package.version, tx.CreatedFolders(),
                         tx.InstalledFiles()};
    for (const LastFile& file : lastFiles) record.files.push_back(file.to);
    tx.InstallText(path::Join(recordFolder, kRecordFile), RecordXml(record), 0644);
    for (const LastFile& file : lastFiles) tx.InstallCopy(file.from, file.to, file.mode);
    tx.Commit();
  } catch (...) {
    tx.Rollback();
    RefreshExistingCache(programs, log);
    throw;
  }
}

// Every file in the removal plan must be removable before the first one goes.
void CheckRemovable(const Journal& plan) {
  for (const JournalEntry& e : plan.entries) {
    if (e.kind != JournalEntry::Kind::kFile || KindOf(e.path) == Kind::kMissing) continue;
    const std::string folder = path::FolderWithoutSeparator(e.path);
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
      const std::error_code ec(errno, std::generic_category());
      throw InstallError(
          "cannot remove \"" + e.path + "\": " + ec.message() +
          (ec == std::errc::permission_denied ? "; removing needs administrator rights" : ""));
    }
  }
}

// Takes the execute bits off the installed programs for as long as it lives, unless kept: once
// their removal is under way nothing can start them, so whatever runs them was started before
// and is found. Gives the bits back to what is still there when the removal does not go on.
class StartsBlocked {
 public:
  StartsBlocked(const std::vector<std::string>& files, std::ostream& log) {
    for (const std::string& file : files) {
      struct stat info {};
      if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
          (info.st_mode & 0111) == 0) {
        continue;
      }
      programs_.push_back(file);
      if (::chmod(file.c_str(), info.st_mode & 07666) == 0) {
        changed_.push_back({file, info.st_mode & 07777});
      } else {
        log << "msiexec: note: \"" << file << "\" can still be started while it is removed: "
            << std::error_code(errno, std::generic_category()).message() << '\n';
      }
    }
  }
  ~StartsBlocked() { Restore(); }
  StartsBlocked(const StartsBlocked&) = delete;
  StartsBlocked& operator=(const StartsBlocked&) = delete;

  const std::vector<std::string>& Programs() const { return programs_; }
  void Keep() { changed_.clear(); }
  void Restore() {
    for (const auto& [file, mode] : changed_) ::chmod(file.c_str(), mode);
    changed_.clear();
  }

 private:
  std::vector<std::string> programs_;
  std::vector<std::pair<std::string, mode_t>> changed_;
};

// "process 812: "/opt/x/tovFeXo"", "processes 812: "...", 815: "..."".
std::string Processes(const std::vector<platform::RunningProgram>& running) {
  std::string out = running.size() == 1 ? "process " : "processes ";
  for (std::size_t i = 0; i < running.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(running[i].pid) + ": \"" + running[i].program + "\"";
  }
  return out;
}

void Uninstall(const Arguments& args, JournalFile& journal, std::ostream& log) {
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

  // Last installed goes first, so that the program's own record (installed last) is the first
  // thing to go; the installation record goes after every file it lists.
  Journal plan{Action::kUninstall, code, {}};
  for (auto it = record.files.rbegin(); it != record.files.rend(); ++it)
    plan.entries.push_back({JournalEntry::Kind::kFile, *it});
  plan.entries.push_back({JournalEntry::Kind::kFile, recordPath});
  for (auto it = record.folders.rbegin(); it != record.folders.rend(); ++it)
    plan.entries.push_back({JournalEntry::Kind::kFolder, *it});
  CheckRemovable(plan);
  ThrowIfCancelled();

  journal.Write(plan);
  StartsBlocked blocked(record.files, log);
  // A program running on from a removed file would go on without a word; it is closed first.
  if (const auto running = platform::ProcessesRunning(blocked.Programs()); !running.empty()) {
    blocked.Restore();
    journal.Remove();
    throw InstallError(record.name + " is running (" + Processes(running) + "); close it, then " +
                       "remove " + record.name + " again");
  }
  CarryOutRemoval(plan, log);
  blocked.Keep();
  RefreshExistingCache(programs, log);
  journal.Remove();
}

// What stays, for one line: the first few paths, each with its reason, or the reason once at
// the end when all share it: "a", "b", "c" and 2 more stay (Read-only file system).
std::string Stays(const std::vector<Leftover>& stays) {
  constexpr std::size_t kShown = 3;
  const bool oneReason = std::all_of(stays.begin(), stays.end(), [&](const Leftover& l) {
    return l.reason == stays.front().reason;
  });
  std::string out;
  const std::size_t shown = std::min(stays.size(), kShown);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) out += i + 1 == stays.size() ? " and " : ", ";
    out += "\"" + stays[i].path + "\"";
    if (!oneReason) out += " (" + stays[i].reason + ")";
  }
  if (stays.size() > shown) out += " and " + std::to_string(stays.size() - shown) + " more";
  out += stays.size() == 1 ? " stays" : " stay";
  if (oneReason) out += " (" + stays.front().reason + ")";
  return out;
}

// Carries out the journal a killed run left: an installation is undone, a removal finished.
// One that cannot be carried out (its changes cannot be undone, it cannot be read or is damaged)
// would refuse every later run; it is set aside instead, and this run ends saying what stays,
// so that the user can go on: remove it, or install elsewhere.
void FinishUnfinishedRun(JournalFile& journal, std::ostream& log) {
  const std::string leftover = TemporaryBeside(journal.Path());
  if (!journal.Exists()) {
    platform::DeleteFile(leftover);
    return;
  }
  std::optional<Journal> unfinished;
  std::string failure;
  try {
    unfinished = journal.Read();
  } catch (const InstallError& e) {
    failure = e.what();  // unreadable or damaged: it can never be carried out
  }
  if (unfinished && unfinished->action == Action::kInstall) {
    log << "msiexec: undoing the unfinished installation of " << unfinished->product << '\n';
    const std::vector<Leftover> stays = UndoInstallation(*unfinished, log);
    if (!stays.empty()) {
      failure = "the unfinished installation of " + unfinished->product +
                " could not be undone: " + Stays(stays) +
                "; remove what stays by hand or install into another folder";
    }
  } else if (unfinished) {
    log << "msiexec: finishing the unfinished removal of " << unfinished->product << '\n';
    try {
      CarryOutRemoval(*unfinished, log);
    } catch (const InstallError& e) {
      failure = "the unfinished removal of " + unfinished->product +
                " could not be finished: " + e.what() + "; remove what stays by hand";
    }
  }
  if (unfinished) RefreshExistingCache(platform::ShellFolder(ShellFolderId::CommonPrograms), log);
  if (failure.empty()) {
    journal.Remove();
    return;
  }
  std::string aside;
  try {
    aside = journal.SetAside();
  } catch (const InstallError& e) {
    throw InstallError(failure + "; " + e.what());
  }
  throw InstallError(failure + (unfinished ? "; its journal" : "; it") + " is set aside as \"" +
                     aside + "\", so the next run goes on");
}

}  // namespace

DesktopEntry BuildEntry(const PackageEntry& e, const Properties& values,
                        const std::vector<std::string>& uninstall) {
  DesktopEntry entry;
  entry.name = Expand(e.name, values);
  entry.comment = Expand(e.comment, values);
  entry.mimeTypes = e.mimeTypes;
  entry.noDisplay = e.noDisplay;
  entry.icon = Expand(e.icon, values);
  entry.categories = e.categories;
  switch (e.kind) {
    case PackageEntry::Kind::kRun:
      entry.exec = {Expand(e.target, values)};
      entry.exec.insert(entry.exec.end(), e.arguments.begin(), e.arguments.end());
      for (const PackageEntry::Action& action : e.actions) {
        std::vector<std::string> exec = {entry.exec.front()};
        exec.insert(exec.end(), action.arguments.begin(), action.arguments.end());
        entry.actions.push_back({Expand(action.name, values), std::move(exec)});
      }
      entry.workingDir = Expand(e.workingDir, values);
      entry.files = e.files;
      // A launcher hides the entry, rather than fail, when the program was removed by hand.
      entry.tryExec = entry.exec.front();
      break;
    case PackageEntry::Kind::kOpen:
    case PackageEntry::Kind::kUrl:
      entry.exec = {"xdg-open", Expand(e.target, values)};
      break;
    case PackageEntry::Kind::kUninstall:
      entry.exec = uninstall;
      break;
    case PackageEntry::Kind::kMenu:
      entry.menuItems = e.items;
      break;
  }
  for (const std::string* text : {&entry.name, &entry.comment, &entry.workingDir, &entry.icon}) {
    if (!IsRepresentable(*text))
      throw InstallError("\"" + *text + "\" cannot be written into a desktop entry");
  }
  for (const std::string& arg : entry.exec) {
    if (!IsRepresentable(arg))
      throw InstallError("\"" + arg + "\" cannot be written into a desktop entry");
  }
  for (const DesktopEntry::Action& action : entry.actions) {
    if (!IsRepresentable(action.name))
      throw InstallError("\"" + action.name + "\" cannot be written into a desktop entry");
  }
  return entry;
}

int Run(const Arguments& args, std::ostream& log) {
  const auto fail = [&log](const std::exception& e, int code) {
    log << "msiexec: " << e.what() << " (error " << code << ")\n";
    return code;
  };
  try {
    const std::string appData = RequiredFolder(ShellFolderId::CommonAppData, "application data");
    if (const std::error_code ec = platform::CreateFolders(appData)) {
      throw InstallError("cannot create the folder \"" + appData + "\": " + ec.message());
    }
    // The lock is the folder itself: the kernel drops it when its holder ends, however it ends.
    platform::ExclusiveFileLock lock;
    try {
      lock = platform::ExclusiveFileLock::TryAcquireFolder(appData);
    } catch (const std::runtime_error& e) {
      throw InstallError(e.what());
    }
    if (!lock.Held()) {
      throw AnotherInstallation(
          "another installation is in progress; wait for it to finish, then try again");
    }
    JournalFile journal(appData);
    FinishUnfinishedRun(journal, log);
    if (args.action == Action::kInstall) {
      Install(args, journal, log);
    } else {
      Uninstall(args, journal, log);
    }
    return kSuccess;
  } catch (const Cancelled& e) {
    return fail(e, kUserExit);
  } catch (const AnotherInstallation& e) {
    return fail(e, kAnotherInstallation);
  } catch (const PackageError& e) {
    return fail(e, kBadPackage);
  } catch (const NotInstalled& e) {
    return fail(e, kUnknownProduct);
  } catch (const std::exception& e) {
    return fail(e, CancelRequested() ? kUserExit : kInstallFailure);
  }
}

}  // namespace fexo::msiexec
