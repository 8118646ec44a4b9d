// The journal of the installation or removal in progress, and what the next run does with it.
#include "platform/msiexec/Journal.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <ostream>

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

bool Gone(std::error_code ec) { return !ec || ec == std::errc::no_such_file_or_directory; }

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
    throw InstallError("cannot read the journal \"" + path_ + "\": " + ec.message());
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
  std::error_code ec = platform::DeleteFile(TemporaryBeside(path_));
  if (Gone(ec)) ec = platform::DeleteFile(path_);
  if (!Gone(ec)) {
    throw InstallError("cannot delete the journal \"" + path_ + "\": " + ec.message());
  }
}

bool UndoInstallation(const Journal& journal, std::ostream& log) {
  bool complete = true;
  for (auto it = journal.entries.rbegin(); it != journal.entries.rend(); ++it) {
    std::error_code ec;
    if (it->kind == JournalEntry::Kind::kFolder) {
      ec = platform::RemoveEmptyFolder(it->path);
      // Whatever someone else put there since keeps the folder, and that is right.
      if (ec == std::errc::directory_not_empty) {
        log << "msiexec: note: \"" << it->path << "\" stays: it is not empty\n";
        ec = {};
      }
    } else {
      ec = platform::DeleteFile(TemporaryBeside(it->path));
      if (Gone(ec) && platform::KindOf(it->path) != platform::Kind::kFolder)
        ec = platform::DeleteFile(it->path);
    }
    if (!Gone(ec)) {
      log << "msiexec: cannot undo \"" << it->path << "\": " << ec.message() << '\n';
      complete = false;
    }
    StopPoint();
  }
  return complete;
}

void CarryOutRemoval(const Journal& journal, std::ostream& log) {
  for (const JournalEntry& e : journal.entries) {
    if (e.kind == JournalEntry::Kind::kFolder) {
      const std::error_code ec = platform::RemoveEmptyFolder(e.path);
      if (!Gone(ec)) log << "msiexec: note: \"" << e.path << "\" stays: " << ec.message() << '\n';
    } else if (platform::KindOf(e.path) == platform::Kind::kFolder) {
      log << "msiexec: warning: \"" << e.path << "\" is now a folder and stays\n";
    } else if (const std::error_code ec = platform::DeleteFile(e.path); !Gone(ec)) {
      throw InstallError("cannot remove \"" + e.path + "\": " + ec.message());
    }
    StopPoint();
  }
}

void StopPoint() {
  static long remaining = [] {
    const char* value = std::getenv("FEXO_MSIEXEC_STOP_AFTER");
    return value && *value ? std::strtol(value, nullptr, 10) : 0L;
  }();
  if (remaining > 0 && --remaining == 0) ::kill(::getpid(), SIGKILL);
}

}  // namespace fexo::msiexec
