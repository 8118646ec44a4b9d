// Temporary files in the target folder and their exclusive or replacing placement.
#include "engine/TargetFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <utility>

#include "platform/Path.h"

namespace fexo {

namespace {

constexpr std::string_view kTempPrefix = ".tovFeXo-";
constexpr std::size_t kBufferSize = 1 << 20;

// A random part for the temporary name; unique enough that a clash is a rare retry.
std::string RandomPart() {
  static std::atomic<std::uint64_t> counter{0};
  thread_local std::mt19937_64 random(
      std::random_device{}() ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (counter.fetch_add(1) << 32));
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out(12, '0');
  std::uint64_t bits = random();
  for (char& c : out) {
    c = kDigits[bits % 36];
    bits /= 36;
  }
  return out;
}

bool Retry(int error) { return error == EINTR; }

// This machine's name as hidden names carry it: letters and digits, at most 16 of them.
const std::string& HostPart() {
  static const std::string host = [] {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return std::string("host");
    std::string out;
    for (const char* c = name; *c && out.size() < 16; ++c) {
      if (std::isalnum(static_cast<unsigned char>(*c))) out += *c;
    }
    return out.empty() ? std::string("host") : out;
  }();
  return host;
}

// ".tovFeXo-<pid>-<host>-<random>.part": whose it is, so that the leftovers of a process that
// died can be told from the files of one still writing, here or on another machine.
std::string HiddenName(const std::string& folder) {
  return path::Join(folder, std::string(kTempPrefix) + std::to_string(::getpid()) + "-" +
                                HostPart() + "-" + RandomPart() + ".part");
}

// The process id of a hidden name written on this machine, or 0.
pid_t OwnerOnThisMachine(const std::string& name) {
  if (!name.starts_with(kTempPrefix) || !name.ends_with(".part")) return 0;
  const std::string middle = name.substr(kTempPrefix.size(), name.size() - kTempPrefix.size() - 5);
  const auto dash = middle.find('-');
  if (dash == std::string::npos || dash == 0 || dash > 9) return 0;
  pid_t pid = 0;
  for (std::size_t i = 0; i < dash; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(middle[i]))) return 0;
    pid = pid * 10 + (middle[i] - '0');
  }
  const std::string rest = middle.substr(dash + 1);
  if (rest.size() != HostPart().size() + 13 || !rest.starts_with(HostPart() + "-")) return 0;
  return pid;
}

std::atomic<bool> unnamedAllowed{true};

// Unnamed files are linked into their folder through /proc; without it they cannot be.
bool UnnamedFilesPossible() {
  static const bool procAvailable = ::access("/proc/self/fd", X_OK) == 0;
  return procAvailable && unnamedAllowed.load();
}

// Puts from at to only when nothing of that name exists, on file systems that cannot rename
// without replacing: a hard link first, else an empty file made exclusively, then renamed over.
int PlaceExclusivelyWithoutRenameFlag(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return 0;
  }
  const int linkError = errno;
  if (linkError != EPERM && linkError != EOPNOTSUPP && linkError != ENOSYS && linkError != EMLINK) {
    return linkError;
  }
  const int fd = ::open(to.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  ::close(fd);
  if (::rename(from.c_str(), to.c_str()) != 0) {
    const int error = errno;
    ::unlink(to.c_str());
    return error;
  }
  return 0;
}

}  // namespace

std::string SystemErrorText(int error) {
  char buffer[256];
  // The GNU variant returns the text, which may or may not be the buffer.
  return ::strerror_r(error, buffer, sizeof buffer);
}

bool IsTemporaryFileName(const std::string& name) { return name.starts_with(kTempPrefix); }

std::size_t RemoveLeftoversOfDeadRuns(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return 0;
  std::size_t removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    const pid_t pid = OwnerOnThisMachine(name);
    // Only this machine's processes can be asked whether they still live; ours lives.
    if (pid <= 0 || pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
    struct stat info {};
    if (::fstatat(::dirfd(dir), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
      continue;
    }
    if (::unlinkat(::dirfd(dir), name.c_str(), 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

TDescriptorDevice::TDescriptorDevice(int fd) : fd_(fd) {
  buffer_.reserve(kBufferSize);
  open(QIODevice::WriteOnly);
}

qint64 TDescriptorDevice::writeData(const char* data, qint64 length) {
  if (error_ != 0) return -1;
  if (buffer_.size() + static_cast<std::size_t>(length) > kBufferSize && !Flush()) return -1;
  // A piece as large as the buffer goes out as it is, without a copy.
  if (static_cast<std::size_t>(length) >= kBufferSize) {
    return WriteAll(data, static_cast<std::size_t>(length)) ? length : -1;
  }
  buffer_.insert(buffer_.end(), data, data + length);
  return length;
}

bool TDescriptorDevice::WriteAll(const char* data, std::size_t size, const off_t* offset) {
  std::size_t done = 0;
  while (error_ == 0 && done < size) {
    const ssize_t n = offset ? ::pwrite(fd_, data + done, size - done, *offset + off_t(done))
                             : ::write(fd_, data + done, size - done);
    if (n < 0) {
      if (!Retry(errno)) error_ = errno;
    } else {
      done += static_cast<std::size_t>(n);
    }
  }
  if (error_ != 0) setErrorString(QString::fromStdString(SystemErrorText(error_)));
  return error_ == 0;
}

bool TDescriptorDevice::WriteAt(std::uint64_t offset, const char* data, std::size_t size) {
  const auto at = off_t(offset);
  return Flush() && WriteAll(data, size, &at);
}

bool TDescriptorDevice::Flush() {
  const bool ok = WriteAll(buffer_.data(), buffer_.size());
  buffer_.clear();
  return ok;
}

TTargetFile::~TTargetFile() { Discard(); }

TTargetFile::TTargetFile(TTargetFile&& other) noexcept
    : tempPath_(std::exchange(other.tempPath_, {})),
      folder_(std::exchange(other.folder_, {})),
      fd_(std::exchange(other.fd_, -1)),
      unnamed_(std::exchange(other.unnamed_, false)),
      finished_(std::exchange(other.finished_, false)),
      device_(std::move(other.device_)) {}

TTargetFile& TTargetFile::operator=(TTargetFile&& other) noexcept {
  if (this != &other) {
    Discard();
    tempPath_ = std::exchange(other.tempPath_, {});
    folder_ = std::exchange(other.folder_, {});
    fd_ = std::exchange(other.fd_, -1);
    unnamed_ = std::exchange(other.unnamed_, false);
    finished_ = std::exchange(other.finished_, false);
    device_ = std::move(other.device_);
  }
  return *this;
}

bool TTargetFile::Create(const std::string& folder, TError& error) {
  Discard();
  // A file without a name first: a process killed before the file is put in place leaves
  // nothing behind in the user's folder. The name is given by linking through /proc.
  if (UnnamedFilesPossible()) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
      fd_ = fd;
      folder_ = folder;
      unnamed_ = true;
      device_ = std::make_unique<TDescriptorDevice>(fd_);
      return true;
    }
    // File systems without unnamed files say so in one of these ways; any other error is the
    // folder's own and is told.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      error.reason = SystemErrorText(errno);
      return false;
    }
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = HiddenName(folder);
    // O_EXCL never opens an existing file, nor follows a link standing at the name.
    const int fd = ::open(candidate.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
      fd_ = fd;
      tempPath_ = std::move(candidate);
      device_ = std::make_unique<TDescriptorDevice>(fd_);
      return true;
    }
    if (errno != EEXIST && !Retry(errno)) {
      error.reason = SystemErrorText(errno);
      return false;
    }
  }
  error.reason = "no free temporary file name in the folder";
  return false;
}

QIODevice& TTargetFile::Device() { return *device_; }

bool TTargetFile::Finish(TError& error) {
  int failure = 0;
  if (!device_ || fd_ < 0) {
    failure = EBADF;
  } else if (!device_->Flush()) {
    failure = device_->Error();
  } else if (::fdatasync(fd_) != 0) {
    failure = errno;
  }
  device_.reset();
  // An unnamed file stays open until it is given its name; it has no other.
  if (!unnamed_ || failure != 0) {
    // close reports late write errors of some file systems (network, quota).
    if (fd_ >= 0 && ::close(fd_) != 0 && failure == 0 && errno != EINTR) failure = errno;
    fd_ = -1;
  }
  if (failure != 0) {
    error.reason = SystemErrorText(failure);
    Discard();
    return false;
  }
  finished_ = true;
  return true;
}

int TTargetFile::ReplaceKeeping(const std::string& from, const std::string& to,
                                platform::TrashKept* kept) {
  if (kept) {
    struct stat standing {};
    if (::lstat(to.c_str(), &standing) == 0) *kept = platform::KeepInTrash(to);
  }
  // rename replaces a link at the name by the file; it never writes through it.
  if (::rename(from.c_str(), to.c_str()) == 0) return 0;
  const int error = errno;
  if (kept) {
    platform::TakeBackFromTrash(to, *kept);
    *kept = {};
  }
  return error;
}

int TTargetFile::PlaceAt(const std::string& path, bool replace, platform::TrashKept* kept) {
  if (!finished_) return EBADF;
  if (replace) TakeModeOf(path);
  int result = 0;
  if (unnamed_) {
    result = PlaceUnnamed(path, replace, kept);
  } else if (replace) {
    result = ReplaceKeeping(tempPath_, path, kept);
  } else if (::renameat2(AT_FDCWD, tempPath_.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) ==
             0) {
    result = 0;
  } else {
    result = errno;
    if (result == EINVAL || result == ENOSYS || result == EOPNOTSUPP) {
      result = PlaceExclusivelyWithoutRenameFlag(tempPath_, path);
    }
  }
  if (result == 0) {
    tempPath_.clear();
    CloseDescriptor();
    unnamed_ = finished_ = false;
  }
  return result;
}

void TTargetFile::TakeModeOf(const std::string& path) {
  // A file replaced keeps who may read it: a private picture stays private. A link at the name
  // is replaced itself and gives nothing; special bits are never carried over.
  struct stat replaced {};
  if (::lstat(path.c_str(), &replaced) != 0 || !S_ISREG(replaced.st_mode)) return;
  const mode_t mode = replaced.st_mode & 0777;
  if (unnamed_) {
    ::fchmod(fd_, mode);
    return;
  }
  const int fd = ::open(tempPath_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  ::fchmod(fd, mode);
  ::close(fd);
}

int TTargetFile::PlaceUnnamed(const std::string& path, bool replace, platform::TrashKept* kept) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  // link never replaces: the name taken is EEXIST, as the exclusive placement wants.
  auto linkTo = [&self](const std::string& to) {
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0
                                                                                          : errno;
  };
  if (!replace) return linkTo(path);
  // Replacing: a hidden name for the moment between the link and the rename over the target.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string hidden = HiddenName(folder_);
    const int linked = linkTo(hidden);
    if (linked == EEXIST) continue;
    if (linked != 0) return linked;
    const int error = ReplaceKeeping(hidden, path, kept);
    if (error != 0) ::unlink(hidden.c_str());
    return error;
  }
  return EEXIST;
}

void TTargetFile::CloseDescriptor() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  device_.reset();
}

void TTargetFile::AllowUnnamedFiles(bool allow) { unnamedAllowed = allow; }

void TTargetFile::Discard() {
  CloseDescriptor();
  if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
  tempPath_.clear();
  unnamed_ = finished_ = false;
}

}  // namespace fexo
