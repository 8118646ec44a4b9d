// The journal of the installation or removal in progress, and what the next run does with it.
#include "platform/msiexec/Journal.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <ostream>
#include <stdexcept>

#include "platform/FileLock.h"
#include "platform/FileOps.h"
#include "platform/Path.h"
#include "platform/msiexec/DesktopEntry.h"
#include "platform/msiexec/InstallRecord.h"
#include "platform/msiexec/Transaction.h"

namespace fexo::msiexec {

namespace {

constexpr std::string_view kHeader = "msiexec journal 1";
constexpr const char* kJournalName = "msiexec.journal";

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Nothing is at the path: lstat itself says so, not an operation the file system refused.
bool Absent(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// A removal is done when it worked or when nothing is there to remove, whatever the error: a
// read-only file system answers EROFS even for a name that does not exist.
bool Gone(std::error_code ec, const std::string& path) {
  return !ec || ec == std::errc::no_such_file_or_directory || Absent(path);
}

// The time of day in UTC as 20240131-235959, for the name of a journal set aside.
std::string Timestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  char text[32] = "";
  if (::gmtime_r(&now, &utc)) std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &utc);
  return text;
}

}  // namespace

std::string JournalText(const Journal& journal) {
  std::string out(kHeader);
  out += '\n';
  out += journal.action == Action::kInstall ? "install " : "remove ";
  out += journal.product;
  out += '\n';
  for (const JournalEntry& e : journal.entries) {
    out += e.kind == JournalEntry::Kind::kFolder ? "folder " : "file ";
    out += PercentEncodePath(e.path);
    out += '\n';
  }
  return out;
}

Journal ParseJournal(std::string_view text) {
  const std::vector<std::string_view> lines = Lines(text);
  if (lines.size() < 2 || lines[0] != kHeader) throw InstallError("the journal is damaged");
  Journal journal;
  if (lines[1].starts_with("install ")) {
    journal.action = Action::kInstall;
    journal.product = lines[1].substr(8);
  } else if (lines[1].starts_with("remove ")) {
    journal.action = Action::kUninstall;
    journal.product = lines[1].substr(7);
  } else {
    throw InstallError("the journal is damaged");
  }
  for (std::size_t i = 2; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (line.starts_with("folder ")) {
      journal.entries.push_back({JournalEntry::Kind::kFolder, DecodePath(line.substr(7))});
    } else if (line.starts_with("file ")) {
      journal.entries.push_back({JournalEntry::Kind::kFile, DecodePath(line.substr(5))});
    } else {
      throw InstallError("the journal is damaged");
    }
  }
  return journal;
}

std::string TemporaryBeside(const std::string& path) {
  return path::Join(path::FolderWithoutSeparator(path),
                    "." + path::FileName(path) + ".msiexec-new");
}

JournalFile::JournalFile(const std::string& appDataFolder)
    : path_(path::Join(appDataFolder, kJournalName)) {}

bool JournalFile::Exists() const { return platform::KindOf(path_) != platform::Kind::kMissing; }

Journal JournalFile::Read() const {
  std::string text;
  if (const std::error_code ec = platform::ReadFile(path_, kMaxJournalSize, text)) {
    throw InstallError("cannot read the journal \"" + path_ + "\": " + ec.message() +
                       (ec == std::errc::permission_denied
                            ? "; installing and removing need the administrator's rights"
                            : ""));
  }
  try {
    return ParseJournal(text);
  } catch (const InstallError& e) {
    throw InstallError(std::string(e.what()) + ": \"" + path_ + "\"");
  }
}

void JournalFile::Write(const Journal& journal) {
  std::error_code ec =
      platform::WriteFileVia(path_, TemporaryBeside(path_), JournalText(journal), 0600);
  if (!ec) ec = platform::SyncFolder(path::FolderWithoutSeparator(path_));
  if (ec) {
    throw InstallError("cannot write the journal \"" + path_ + "\": " + ec.message() +
                       (ec == std::errc::permission_denied
                            ? "; installing and removing need the administrator's rights"
                            : ""));
  }
  StopPoint();
}

void JournalFile::Remove() {
  const std::string temporary = TemporaryBeside(path_);
  std::error_code ec = platform::DeleteFile(temporary);
  if (Gone(ec, temporary)) ec = platform::DeleteFile(path_);
  if (!Gone(ec, path_)) {
    throw InstallError("cannot delete the journal \"" + path_ + "\": " + ec.message());
  }
}

std::string JournalFile::SetAside() {
  // Kept, not deleted: it is the one list of what its run had begun. Runs hold the lock, so no
  // other one picks the same name in between.
  const std::string base = path_ + ".unfinished-" + Timestamp();
  std::string aside = base;
  for (int n = 2; platform::KindOf(aside) != platform::Kind::kMissing; ++n)
    aside = base + "-" + std::to_string(n);
  if (const std::error_code ec = platform::Rename(path_, aside)) {
    throw InstallError("the journal \"" + path_ + "\" cannot be set aside: " + ec.message());
  }
  return aside;
}

std::vector<Leftover> UndoInstallation(const Journal& journal, std::ostream& log) {
  std::vector<Leftover> stays;
  for (auto it = journal.entries.rbegin(); it != journal.entries.rend(); ++it) {
    std::error_code ec;
    std::string failed = it->path;
    if (it->kind == JournalEntry::Kind::kFolder) {
      ec = platform::RemoveEmptyFolder(it->path);
      // Whatever someone else put there since keeps the folder, and that is right.
      if (ec == std::errc::directory_not_empty) {
        log << "msiexec: note: \"" << it->path << "\" stays: it is not empty\n";
        ec = {};
      }
    } else {
      // A copy killed part-way left its temporary beside the file.
      failed = TemporaryBeside(it->path);
      ec = platform::DeleteFile(failed);
      if (Gone(ec, failed) && platform::KindOf(it->path) != platform::Kind::kFolder) {
        failed = it->path;
        ec = platform::DeleteFile(failed);
      }
    }
    if (!Gone(ec, failed)) {
      log << "msiexec: cannot undo \"" << failed << "\": " << ec.message() << '\n';
      stays.push_back({failed, ec.message()});
    }
    StopPoint();
  }
  return stays;
}

void CarryOutRemoval(const Journal& journal, std::ostream& log) {
  for (const JournalEntry& e : journal.entries) {
    if (e.kind == JournalEntry::Kind::kFolder) {
      const std::error_code ec = platform::RemoveEmptyFolder(e.path);
      if (!Gone(ec, e.path))
        log << "msiexec: note: \"" << e.path << "\" stays: " << ec.message() << '\n';
    } else if (platform::KindOf(e.path) == platform::Kind::kFolder) {
      log << "msiexec: warning: \"" << e.path << "\" is now a folder and stays\n";
    } else if (const std::error_code ec = platform::DeleteFile(e.path); !Gone(ec, e.path)) {
      throw InstallError("cannot remove \"" + e.path + "\": " + ec.message());
    }
    StopPoint();
  }
}

std::vector<std::string> DeleteTemporariesOfKilledRun(const std::string& appDataFolder) {
  const JournalFile journal(appDataFolder);
  struct stat journalInfo {};
  if (::lstat(journal.Path().c_str(), &journalInfo) != 0 || !S_ISREG(journalInfo.st_mode) ||
      ::access(journal.Path().c_str(), R_OK) != 0) {
    return {};
  }
  // Held, the lock proves that the run which wrote the journal is over, and keeps the next one
  // from starting on the same names meanwhile.
  platform::ExclusiveFileLock lock;
  try {
    lock = platform::ExclusiveFileLock::TryAcquireFolder(appDataFolder);
  } catch (const std::runtime_error&) {
    return {};  // not proven over: left for the installer
  }
  if (!lock.Held()) return {};
  Journal unfinished;
  try {
    unfinished = journal.Read();
  } catch (const InstallError&) {
    return {};  // the next installer run names it
  }
  if (unfinished.action != Action::kInstall) return {};
  std::vector<std::string> deleted;
  for (const JournalEntry& e : unfinished.entries) {
    if (e.kind != JournalEntry::Kind::kFile) continue;
    const std::string temporary = TemporaryBeside(e.path);
    struct stat info {};
    if (::lstat(temporary.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != journalInfo.st_uid) {
      continue;
    }
    if (!platform::DeleteFile(temporary)) deleted.push_back(temporary);
  }
  return deleted;
}

void StopPoint() {
  static long remaining = [] {
    const char* value = std::getenv("FEXO_MSIEXEC_STOP_AFTER");
    return value && *value ? std::strtol(value, nullptr, 10) : 0L;
  }();
  if (remaining > 0 && --remaining == 0) ::kill(::getpid(), SIGKILL);
}

}  // namespace fexo::msiexec
