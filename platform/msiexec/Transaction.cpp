// All-or-nothing file changes: every change is journalled and undone in reverse on failure.
#include "platform/msiexec/Transaction.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ostream>

#include "platform/FileOps.h"
#include "platform/Path.h"

namespace fexo::msiexec {

namespace {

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

Transaction::~Transaction() {
  if (!done_) Rollback();
}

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
  const std::string parent = Parent(folder);
  if (!parent.empty() && parent != folder) CreateFolders(parent);
  if (const std::error_code ec = platform::CreateFolders(folder)) {
    Fail("cannot create the folder", folder, ec);
  }
  journal_.push_back({Op::kCreatedFolder, folder, {}});
  createdFolders_.push_back(folder);
}

std::string Transaction::AsideName(const std::string& path) {
  return path::Join(path::FolderWithoutSeparator(path), "." + path::FileName(path) + ".msiexec-" +
                                                            std::to_string(getpid()) + "-" +
                                                            std::to_string(++asideCounter_));
}

void Transaction::PutFile(const std::string& path, const std::string& from, std::string_view text,
                          mode_t mode) {
  ThrowIfCancelled();
  const platform::Kind kind = platform::KindOf(path);
  if (kind == platform::Kind::kFolder || kind == platform::Kind::kOther) {
    Fail("cannot replace", path, std::make_error_code(std::errc::is_a_directory));
  }
  std::string aside;
  if (kind != platform::Kind::kMissing) {
    aside = AsideName(path);
    if (const std::error_code ec = platform::Rename(path, aside)) Fail("cannot replace", path, ec);
    journal_.push_back({Op::kReplacedFile, path, aside});
  }
  std::error_code ec = from.empty() ? platform::WriteFileAtomically(path, text, mode)
                                    : platform::CopyFileReplacing(from, path);
  if (!ec && !from.empty() && chmod(path.c_str(), mode) != 0) {
    ec = std::error_code(errno, std::generic_category());
    platform::DeleteFile(path);
  }
  if (ec) Fail(from.empty() ? "cannot write" : "cannot install \"" + from + "\" as", path, ec);
  if (aside.empty()) journal_.push_back({Op::kCreatedFile, path, {}});
  installedFiles_.push_back(path);
}

void Transaction::InstallCopy(const std::string& from, const std::string& to, mode_t mode) {
  PutFile(to, from, {}, mode);
}

void Transaction::InstallText(const std::string& path, std::string_view text, mode_t mode) {
  PutFile(path, {}, text, mode);
}

void Transaction::AdoptCreatedFile(const std::string& path) {
  journal_.push_back({Op::kCreatedFile, path, {}});
  installedFiles_.push_back(path);
}

void Transaction::RemoveFile(const std::string& path) {
  ThrowIfCancelled();
  const std::string aside = AsideName(path);
  if (const std::error_code ec = platform::Rename(path, aside)) Fail("cannot remove", path, ec);
  journal_.push_back({Op::kRemovedFile, path, aside});
}

void Transaction::Commit() {
  for (const Step& step : journal_) {
    if (step.op != Op::kReplacedFile && step.op != Op::kRemovedFile) continue;
    if (const std::error_code ec = platform::DeleteFile(step.aside)) {
      log_ << "msiexec: warning: cannot delete \"" << step.aside << "\": " << ec.message() << '\n';
    }
  }
  journal_.clear();
  done_ = true;
}

void Transaction::Rollback() {
  for (auto it = journal_.rbegin(); it != journal_.rend(); ++it) {
    std::error_code ec;
    switch (it->op) {
      case Op::kCreatedFolder:
        ec = platform::RemoveEmptyFolder(it->path);
        break;
      case Op::kCreatedFile:
        ec = platform::DeleteFile(it->path);
        break;
      case Op::kReplacedFile:
      case Op::kRemovedFile:
        ec = platform::Rename(it->aside, it->path);
        break;
    }
    if (ec && ec != std::errc::no_such_file_or_directory) {
      log_ << "msiexec: rollback could not restore \"" << it->path << "\": " << ec.message()
           << '\n';
    }
  }
  journal_.clear();
  done_ = true;
}

}  // namespace fexo::msiexec
