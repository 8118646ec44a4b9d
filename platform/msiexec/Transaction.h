// All-or-nothing installation: every change is journalled on disk before it is made.
#pragma once

#include <sys/types.h>

#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/msiexec/Journal.h"

namespace fexo::msiexec {

// A change could not be made (exit code 1603).
class InstallError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The user interrupted the run (exit code 1602).
class Cancelled : public std::runtime_error {
 public:
  Cancelled() : std::runtime_error("cancelled by the user") {}
};

// Makes SIGINT, SIGTERM and SIGHUP request a cancellation instead of ending the process, so
// that the changes made so far are undone.
void InstallCancelHandlers();
// Throws Cancelled when a cancellation was requested.
void ThrowIfCancelled();
// True once a cancellation was requested; an operation that the signal interrupted fails with
// its own error, and this tells that the user caused it.
bool CancelRequested();

// The changes of one installation, each announced in the journal before it is made. A rollback
// (or, after a kill, the next run) undoes them all; nothing that was there before is touched: a
// file in the way of one to install is refused, never replaced.
class Transaction {
 public:
  // Writes the journal of an installation of `product` that has changed nothing yet.
  Transaction(JournalFile& journal, const std::string& product, std::ostream& log);
  ~Transaction();  // rolls back unless committed
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Creates the folder and its missing parents, each one announced before it is created.
  void CreateFolders(const std::string& folder);
  // Puts a new file in place atomically. Throws InstallError naming the file when something is
  // already there.
  void InstallCopy(const std::string& from, const std::string& to, mode_t mode);
  void InstallText(const std::string& path, std::string_view text, mode_t mode);
  // Announces a file that a tool is about to create on our behalf.
  void AnnounceFile(const std::string& path);

  // The installation is complete: forgets the journal.
  void Commit();
  // Undoes every change in reverse order; failures are logged, the rest is still undone, and
  // the journal stays for the next run when something could not be undone.
  void Rollback();

  // Folders created, in creation order, and files installed, in installation order.
  const std::vector<std::string>& CreatedFolders() const { return createdFolders_; }
  const std::vector<std::string>& InstalledFiles() const { return installedFiles_; }

 private:
  void Announce(JournalEntry::Kind kind, const std::string& path);
  void PutFile(const std::string& path, const std::string& from, std::string_view text,
               mode_t mode);

  JournalFile& file_;
  Journal journal_;
  std::ostream& log_;
  std::vector<std::string> createdFolders_;
  std::vector<std::string> installedFiles_;
  bool done_ = false;
};

}  // namespace fexo::msiexec
