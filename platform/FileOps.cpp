// File and folder operations of our platform: creation, atomic writing, copying, removal.
#include "platform/FileOps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <vector>

#include "platform/Path.h"

namespace fexo::platform {

namespace {

// Reads errno, so it must be called right after the failing call, before anything else can change
// errno.
std::error_code LastError() { return {errno, std::generic_category()}; }

bool WriteAll(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    // write may accept fewer bytes than asked, so the loop advances past what was written and
    // retries after a signal. A size of 0 returns true without writing.
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

using Filler = std::function<std::error_code(int fd)>;

// Lets `fill` write the open temporary file `tmp`, then renames it over `path`.
std::error_code FillAndRename(int fd, const std::string& tmp, const std::string& path, mode_t mode,
                              const Filler& fill) {
  // The steps run in the order fill, fchmod, fsync, close, rename, and the first error skips the
  // rest. close is the exception: it runs even after an error, so the descriptor is never left
  // open.
  std::error_code ec = fill(fd);
  // fchmod sets the final mode exactly, regardless of the umask or mkstemp's 0600.
  if (!ec && fchmod(fd, mode) != 0) ec = LastError();
  // The data reaches the disk before the rename makes the new name point at it.
  if (!ec && fsync(fd) != 0) ec = LastError();
  if (close(fd) != 0 && !ec) ec = LastError();
  if (!ec && rename(tmp.c_str(), path.c_str()) != 0) ec = LastError();
  // On any error the temporary file is removed and path is left as it was.
  if (ec) unlink(tmp.c_str());
  return ec;
}

// Creates a hidden temporary file beside `path`, lets `fill` write it, and renames it into place.
std::error_code WriteViaTemporary(const std::string& path, mode_t mode, const Filler& fill) {
  std::string tmp =
      path::Join(path::FolderWithoutSeparator(path), "." + path::FileName(path) + ".XXXXXX");
  // A path with no folder part gets its temporary in the current folder: "conf" gives
  // ".conf.XXXXXX".
  if (path::FolderWithSeparator(path).empty()) tmp = "." + path + ".XXXXXX";
  // mkstemp replaces the XXXXXX in place, which is why tmp's own buffer is passed, and creates the
  // file exclusively with mode 0600.
  const int fd = mkstemp(tmp.data());
  if (fd < 0) return LastError();
  return FillAndRename(fd, tmp, path, mode, fill);
}

// The same through a known temporary name; a file or link left there earlier is replaced.
std::error_code WriteViaNamedTemporary(const std::string& path, const std::string& tmp, mode_t mode,
                                       const Filler& fill) {
  // A leftover at the temporary name is removed first; ENOENT just means there was none.
  if (unlink(tmp.c_str()) != 0 && errno != ENOENT) return LastError();
  // O_EXCL with O_NOFOLLOW makes the open fail if anything appears at the name after the unlink,
  // rather than writing through it.
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return LastError();
  return FillAndRename(fd, tmp, path, mode, fill);
}

Filler TextFiller(std::string_view text) {
  // The lambda holds only the view, so the text must outlive the filler; each caller uses it
  // within its own call.
  return [text](int fd) {
    return WriteAll(fd, reinterpret_cast<const unsigned char*>(text.data()), text.size())
               ? std::error_code()
               : LastError();
  };
}

// Copies the open file `in` into the open file `out`.
std::error_code CopyContent(int in, int out) {
  // A 64 KiB buffer on the heap.
  std::vector<unsigned char> buffer(1 << 16);
  while (true) {
    const ssize_t n = read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return LastError();
    // A read of 0 means the end of the input, so the copy succeeded.
    if (n == 0) return std::error_code();
    if (!WriteAll(out, buffer.data(), static_cast<std::size_t>(n))) return LastError();
  }
}

// Opens a regular file for reading; a pipe or device is refused instead of waited on.
int OpenRegularFile(const std::string& from, struct stat& st, std::error_code& ec) {
  // O_NONBLOCK: a pipe at `from` is refused below instead of waiting for a writer.
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) {
    ec = LastError();
    return -1;
  }
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    // A pipe, device or folder gives EINVAL.
    ec = S_ISREG(st.st_mode) ? LastError() : std::make_error_code(std::errc::invalid_argument);
    close(in);
    return -1;
  }
  return in;
}

}  // namespace

// lstat does not follow links. Any lstat failure, not only a missing entry, reports kMissing.
Kind KindOf(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return Kind::kMissing;
  if (S_ISLNK(st.st_mode)) return Kind::kSymlink;
  if (S_ISDIR(st.st_mode)) return Kind::kFolder;
  if (S_ISREG(st.st_mode)) return Kind::kFile;
  return Kind::kOther;
}

std::error_code CreateFolders(const std::string& path) {
  // An empty path is refused outright.
  if (path.empty()) return std::make_error_code(std::errc::invalid_argument);
  struct stat st {};
  // stat follows links, so a link to an existing folder counts as success.
  if (stat(path.c_str(), &st) == 0) {
    return S_ISDIR(st.st_mode) ? std::error_code()
                               : std::make_error_code(std::errc::not_a_directory);
  }
  // A trailing separator is stripped before the parent is taken.
  const std::string parent = path::FolderWithoutSeparator(
      path::EndsWithSeparator(path) ? path.substr(0, path.size() - 1) : path);
  // When the parent equals the path itself, the recursion stops.
  if (!parent.empty() && parent != path) {
    if (std::error_code ec = CreateFolders(parent)) return ec;
  }
  // EEXIST is accepted because the folder may have appeared in the meantime; the stat that follows
  // checks that it really is a folder.
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return LastError();
  if (stat(path.c_str(), &st) != 0) return LastError();
  return S_ISDIR(st.st_mode) ? std::error_code() : std::make_error_code(std::errc::not_a_directory);
}

std::error_code CreatePrivateFolder(const std::string& path) {
  // A new folder is created with mode 0700; the umask can only narrow that further.
  if (mkdir(path.c_str(), 0700) == 0) return {};
  if (errno != EEXIST) return LastError();
  // O_NOFOLLOW makes a link fail instead of being opened; what is opened is checked, not the name.
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Depending on the system, a link can fail the open as ENOTDIR rather than ELOOP, so lstat
    // decides, and a link is reported as ELOOP either way.
    if (errno == ELOOP || (errno == ENOTDIR && KindOf(path) == Kind::kSymlink)) {
      return std::make_error_code(std::errc::too_many_symbolic_link_levels);
    }
    return LastError();
  }
  struct stat st {};
  std::error_code ec;
  if (fstat(fd, &st) != 0) {  // NOLINT(bugprone-branch-clone): errno of fstat, then of fchmod
    ec = LastError();
  } else if (st.st_uid != geteuid()) {
    ec = std::make_error_code(std::errc::operation_not_permitted);
  } else if ((st.st_mode & 077) != 0 && fchmod(fd, st.st_mode & 0700) != 0) {
    ec = LastError();
  }
  close(fd);
  return ec;
}

std::error_code WriteFileAtomically(const std::string& path, std::span<const unsigned char> bytes,
                                    mode_t mode) {
  // The lambda captures bytes by reference; this is fine because it runs before
  // WriteFileAtomically returns.
  return WriteViaTemporary(path, mode, [&](int fd) {
    return WriteAll(fd, bytes.data(), bytes.size()) ? std::error_code() : LastError();
  });
}

std::error_code WriteFileAtomically(const std::string& path, std::string_view text, mode_t mode) {
  return WriteViaTemporary(path, mode, TextFiller(text));
}

std::error_code CopyFileReplacing(const std::string& from, const std::string& to) {
  struct stat st {};
  std::error_code ec;
  const int in = OpenRegularFile(from, st, ec);
  if (in < 0) return ec;
  // The copy gets the source's permission bits; the 0777 mask drops the set-id and sticky bits.
  ec = WriteViaTemporary(to, st.st_mode & 0777, [in](int out) { return CopyContent(in, out); });
  // The source is closed whether or not the write succeeded.
  close(in);
  return ec;
}

std::error_code WriteFileVia(const std::string& path, const std::string& temporary,
                             std::string_view text, mode_t mode) {
  return WriteViaNamedTemporary(path, temporary, mode, TextFiller(text));
}

std::error_code CopyFileVia(const std::string& from, const std::string& to,
                            const std::string& temporary, mode_t mode) {
  struct stat st {};
  std::error_code ec;
  const int in = OpenRegularFile(from, st, ec);
  if (in < 0) return ec;
  ec = WriteViaNamedTemporary(to, temporary, mode, [in](int out) { return CopyContent(in, out); });
  close(in);
  return ec;
}

std::error_code SyncFolder(const std::string& path) {
  // The folder itself is opened so that fsync covers its entries.
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return LastError();
  std::error_code ec;
  if (fsync(fd) != 0) ec = LastError();
  close(fd);
  return ec;
}

std::error_code ReadFile(const std::string& path, std::size_t maxBytes, std::string& out) {
  out.clear();
  // O_NONBLOCK keeps the open from waiting on a pipe, which the S_ISREG check then refuses.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return LastError();
  std::error_code ec;
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    ec = LastError();
  } else if (!S_ISREG(st.st_mode)) {
    ec = std::make_error_code(std::errc::invalid_argument);
  }
  char buffer[1 << 14];
  // The loop is skipped when the file was already refused.
  while (!ec) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ec = LastError();
    if (n <= 0) break;
    // A file that would exceed maxBytes fails before the excess is appended: with maxBytes 10, an
    // 11-byte file gives EFBIG.
    if (out.size() + static_cast<std::size_t>(n) > maxBytes) {
      ec = std::make_error_code(std::errc::file_too_large);
      break;
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  // On any error out is emptied, so a caller never sees part of a file.
  if (ec) out.clear();
  return ec;
}

std::error_code DeleteFile(const std::string& path) {
  return unlink(path.c_str()) == 0 ? std::error_code() : LastError();
}

std::error_code RemoveEmptyFolder(const std::string& path) {
  return rmdir(path.c_str()) == 0 ? std::error_code() : LastError();
}

std::error_code Rename(const std::string& from, const std::string& to) {
  // rename replaces an existing file at to in one step, never leaving to missing in between.
  return rename(from.c_str(), to.c_str()) == 0 ? std::error_code() : LastError();
}

}  // namespace fexo::platform
