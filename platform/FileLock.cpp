// An exclusive advisory lock on a file.
#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace fexo::platform {

ExclusiveFileLock::~ExclusiveFileLock() { Release(); }

// The source is left holding -1, so exactly one object closes the descriptor.
ExclusiveFileLock::ExclusiveFileLock(ExclusiveFileLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

ExclusiveFileLock& ExclusiveFileLock::operator=(ExclusiveFileLock&& other) noexcept {
  // Without the self check, Release would close the descriptor and then take back -1.
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

ExclusiveFileLock ExclusiveFileLock::TryAcquire(const std::string& path) {
  // O_NOFOLLOW makes the open fail when path is a symbolic link, rather than creating or locking
  // the link's target.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    throw std::runtime_error("Cannot open the lock file \"" + path + "\": " + std::strerror(errno));
  }
  return TryLock(fd, path);
}

ExclusiveFileLock ExclusiveFileLock::TryAcquireFolder(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    throw std::runtime_error("Cannot open the folder \"" + path + "\": " + std::strerror(errno));
  }
  return TryLock(fd, path);
}

ExclusiveFileLock ExclusiveFileLock::TryLock(int fd, const std::string& path) {
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return ExclusiveFileLock(fd);
  // errno is saved before close, which could overwrite it.
  const int error = errno;
  ::close(fd);
  // EWOULDBLOCK means another process holds the lock: the result is an empty lock, not an
  // exception.
  if (error == EWOULDBLOCK) return ExclusiveFileLock();
  throw std::runtime_error("Cannot lock \"" + path + "\": " + std::strerror(error));
}

void ExclusiveFileLock::Release() {
  if (fd_ >= 0) {
    ::close(fd_);  // closing the only descriptor drops the lock
    fd_ = -1;
  }
}

}  // namespace fexo::platform
