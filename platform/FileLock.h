// An exclusive advisory lock on a file, held until the object goes or the process ends.
#pragma once

#include <string>

namespace fexo::platform {

// The kernel drops the lock when its holder dies, so a lock left by a crashed process never
// needs cleaning up. The descriptor is not inherited by child processes.
class ExclusiveFileLock {
 public:
  ExclusiveFileLock() = default;
  ~ExclusiveFileLock();
  ExclusiveFileLock(ExclusiveFileLock&& other) noexcept;
  ExclusiveFileLock& operator=(ExclusiveFileLock&& other) noexcept;
  ExclusiveFileLock(const ExclusiveFileLock&) = delete;
  ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

  // Takes the lock on path without waiting, creating the file (mode 0600) when missing. The
  // result holds nothing when another process holds the lock. Throws std::runtime_error when
  // the file cannot be opened or locked for another reason.
  static ExclusiveFileLock TryAcquire(const std::string& path);
  // The same on an existing folder itself, so that taking the lock leaves no file behind.
  static ExclusiveFileLock TryAcquireFolder(const std::string& path);

  bool Held() const { return fd_ >= 0; }
  void Release();

 private:
  explicit ExclusiveFileLock(int fd) : fd_(fd) {}
  // Locks the open descriptor without waiting; closes it unless the lock is taken.
  static ExclusiveFileLock TryLock(int fd, const std::string& path);
  int fd_ = -1;
};

}  // namespace fexo::platform
