// All-or-nothing installation: every change is journalled on disk before it is made.
#include "platform/msiexec/Transaction.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ostream>

#include "platform/FileOps.h"
#include "platform/Path.h"

namespace fexo::msiexec {

namespace {

// Written only by OnCancelSignal and read by ThrowIfCancelled and CancelRequested. A signal
// therefore stops the work only at the next CreateFolders or PutFile.
volatile std::sig_atomic_t gCancelRequested = 0;

void OnCancelSignal(int) { gCancelRequested = 1; }

[[noreturn]] void Fail(const std::string& what, const std::string& path, std::error_code ec) {
  throw InstallError(what + " \"" + path + "\": " + ec.message());
}

std::string Parent(const std::string& folder) {
  std::string trimmed = folder;
  while (trimmed.size() > 1 && path::EndsWithSeparator(trimmed)) trimmed.pop_back();
  return path::FolderWithoutSeparator(trimmed);
}

}  // namespace

// The handler only sets the flag, so SIGINT, SIGTERM and SIGHUP end the run through the Cancelled
// exception and the rollback, not by killing the process.
void InstallCancelHandlers() {
  struct sigaction action {};
  action.sa_handler = OnCancelSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
}

void ThrowIfCancelled() {
  if (gCancelRequested) throw Cancelled();
}

bool CancelRequested() { return gCancelRequested != 0; }

// A journal with no entries is written before any change, so a run killed from here on leaves a
// journal for the next run.
Transaction::Transaction(JournalFile& journal, const std::string& product, std::ostream& log)
    : file_(journal), log_(log) {
  journal_.action = Action::kInstall;
  journal_.product = product;
  file_.Write(journal_);
}

// An unfinished transaction, for example one left during exception unwinding, undoes itself.
Transaction::~Transaction() {
  if (!done_) Rollback();
}

// The whole journal is rewritten with the new path before the change is made. A run killed
// mid-creation therefore still lists what it may have begun.
void Transaction::Announce(JournalEntry::Kind kind, const std::string& path) {
  journal_.entries.push_back({kind, path});
  file_.Write(journal_);
}

// Existing folders return unannounced, so an undo never removes them. A symlink is tested with
// platform::CreateFolders and used as it stands. Any other existing kind is refused with EEXIST.
void Transaction::CreateFolders(const std::string& folder) {
  ThrowIfCancelled();
  if (folder.empty() || folder.front() != path::kSeparator) {
    throw InstallError("\"" + folder + "\" is not an absolute folder");
  }
  switch (platform::KindOf(folder)) {
    case platform::Kind::kFolder:
      return;
    case platform::Kind::kMissing:
      break;
    case platform::Kind::kSymlink:
      if (platform::CreateFolders(folder))
        Fail("cannot create the folder", folder, std::make_error_code(std::errc::not_a_directory));
      return;  // a link to a folder is used as it stands
    default:
      Fail("cannot create the folder", folder, std::make_error_code(std::errc::file_exists));
  }
  // Parents are created and announced first, so the undo, working last first, empties children
  // before their parents. The recursion stops at an empty parent or at one equal to the folder
  // itself.
  const std::string parent = Parent(folder);
  if (!parent.empty() && parent != folder) CreateFolders(parent);
  Announce(JournalEntry::Kind::kFolder, folder);
  if (const std::error_code ec = platform::CreateFolders(folder)) {
    Fail("cannot create the folder", folder, ec);
  }
  createdFolders_.push_back(folder);
  StopPoint();
}

void Transaction::PutFile(const std::string& path, const std::string& from, std::string_view text,
                          mode_t mode) {
  ThrowIfCancelled();
  // Any existing path is refused, so the transaction never overwrites or later deletes a file it
  // did not create.
  if (platform::KindOf(path) != platform::Kind::kMissing) {
    throw InstallError("\"" + path +
                       "\" already exists and was not installed by this package; it is left "
                       "as it is: move it away or choose another folder");
  }
  Announce(JournalEntry::Kind::kFile, path);
  const std::string temporary = TemporaryBeside(path);
  const std::error_code ec = from.empty() ? platform::WriteFileVia(path, temporary, text, mode)
                                          : platform::CopyFileVia(from, path, temporary, mode);
  if (ec) Fail(from.empty() ? "cannot write" : "cannot install \"" + from + "\" as", path, ec);
  installedFiles_.push_back(path);
  StopPoint();
}

void Transaction::InstallCopy(const std::string& from, const std::string& to, mode_t mode) {
  PutFile(to, from, {}, mode);
}

void Transaction::InstallText(const std::string& path, std::string_view text, mode_t mode) {
  PutFile(path, {}, text, mode);
}

// Only journals and records the path; the caller creates the file itself, and an undo deletes it.
void Transaction::AnnounceFile(const std::string& path) {
  Announce(JournalEntry::Kind::kFile, path);
  installedFiles_.push_back(path);
}

// If removing the journal throws, done_ stays false and the destructor rolls back.
void Transaction::Commit() {
  file_.Remove();
  done_ = true;
}

// done_ is set first so the undo runs only once. When anything stays, the journal is kept for the
// next run. A failure to delete it is only logged, since the destructor calls this and a throw
// from there would end the program.
void Transaction::Rollback() {
  done_ = true;
  if (!UndoInstallation(journal_, log_).empty()) {
    log_ << "msiexec: the journal \"" << file_.Path()
         << "\" stays; the next run finishes undoing\n";
    return;
  }
  try {
    file_.Remove();
  } catch (const InstallError& e) {
    log_ << "msiexec: " << e.what() << '\n';
  }
}

}  // namespace fexo::msiexec
