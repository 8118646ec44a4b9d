// All-or-nothing file changes: every change is journalled and undone in reverse on failure.
#pragma once

#include <sys/types.h>

#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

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

class Transaction {
 public:
  explicit Transaction(std::ostream& log) : log_(log) {}
  ~Transaction();  // rolls back unless committed
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Creates the folder and its missing parents, journalling each one created.
  void CreateFolders(const std::string& folder);
  // Puts a file in place atomically; an existing file is kept aside until Commit.
  void InstallCopy(const std::string& from, const std::string& to, mode_t mode);
  void InstallText(const std::string& path, std::string_view text, mode_t mode);
  // Counts a file that someone else created on our behalf as created by this transaction.
  void AdoptCreatedFile(const std::string& path);
  // Moves a file aside; it is deleted at Commit and put back by a rollback.
  void RemoveFile(const std::string& path);

  // Deletes what was kept aside and forgets the journal.
  void Commit();
  // Undoes every change in reverse order; failures are logged, the rest is still undone.
  void Rollback();

  // Folders created, in creation order, and files installed, in installation order.
  const std::vector<std::string>& CreatedFolders() const { return createdFolders_; }
  const std::vector<std::string>& InstalledFiles() const { return installedFiles_; }

 private:
  enum class Op { kCreatedFolder, kCreatedFile, kReplacedFile, kRemovedFile };
  struct Step {
    Op op;
    std::string path;
    std::string aside;  // where the old file waits (kReplacedFile, kRemovedFile)
  };

  std::string AsideName(const std::string& path);
  void PutFile(const std::string& path, const std::string& from, std::string_view text,
               mode_t mode);

  std::ostream& log_;
  std::vector<Step> journal_;
  std::vector<std::string> createdFolders_;
  std::vector<std::string> installedFiles_;
  int asideCounter_ = 0;
  bool done_ = false;
};

}  // namespace fexo::msiexec
