// A new picture file written under a hidden temporary name in its target folder, and put in place
// under its final name only when it is complete.
#pragma once

#include <sys/types.h>

#include <QIODevice>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/Error.h"
#include "platform/Trash.h"

namespace fexo {

// The system's own text for an error number ("No space left on device").
std::string SystemErrorText(int error);

// Writes into an open file descriptor through a buffer and keeps the first error number, so a
// failure is told with the system's reason rather than the encoder's generic one.
class TDescriptorDevice : public QIODevice {
 public:
  explicit TDescriptorDevice(int fd);
  bool isSequential() const override { return true; }
  // Writes out what the buffer holds; false when a write failed.
  bool Flush();
  // Writes the bytes at the offset in the file, after what the buffer holds; for a file written
  // out of order. False when a write failed.
  bool WriteAt(std::uint64_t offset, const char* data, std::size_t size);
  // The error number of the first failed write, 0 when none failed.
  int Error() const { return error_; }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 length) override;

 private:
  // Writes at the file's position, or at *offset when given.
  bool WriteAll(const char* data, std::size_t size, const off_t* offset = nullptr);
  int fd_;
  int error_ = 0;
  std::vector<char> buffer_;
};

// The temporary file of one target. It lives in the target folder, so putting it in place is a
// link or rename within one file system. Where the file system allows, it has no name at all
// until it is put in place, so a process killed meanwhile leaves nothing in the folder; elsewhere
// it has a hidden name. Whatever is not put in place is removed: on failure, when the work is
// discarded, and when the object goes.
class TTargetFile {
 public:
  TTargetFile() = default;
  ~TTargetFile();
  TTargetFile(TTargetFile&& other) noexcept;
  TTargetFile& operator=(TTargetFile&& other) noexcept;
  TTargetFile(const TTargetFile&) = delete;
  TTargetFile& operator=(const TTargetFile&) = delete;

  // Creates a new unnamed or hidden file in the folder (never an existing one, never through a
  // link). On failure returns false and fills in the system's reason.
  bool Create(const std::string& folder, TError& error);

  // Where the picture is written; valid between Create and Finish.
  QIODevice& Device();

  // Writes out the rest and makes the file durable; a named file is closed. On failure the file
  // is removed and error holds the system's reason.
  bool Finish(TError& error);

  // Puts the finished file at path. With replace, whatever stands there is replaced (a link is
  // replaced itself, never followed) and the new file takes the permissions of a file it
  // replaces; with kept too, what is replaced goes to the desktop's Trash first, and kept tells
  // where (or why it could not). Without replace, the file is put there only when nothing of that
  // name exists. Returns 0 or the error number (EEXIST when the name is taken).
  int PlaceAt(const std::string& path, bool replace, platform::TrashKept* kept = nullptr);

  // Removes the temporary file.
  void Discard();

  // Off: files get a hidden name from the start, as on file systems without unnamed files. For
  // the tests of that way.
  static void AllowUnnamedFiles(bool allow);

  // The error number of the first write into Device() that failed, 0 when none did.
  int WriteError() const { return device_ ? device_->Error() : 0; }

  // True when there is no file: none made yet, or it was put in place or removed.
  bool Empty() const { return tempPath_.empty() && fd_ < 0; }
  // The hidden name while there is one; empty for an unnamed file.
  const std::string& TempPath() const { return tempPath_; }

 private:
  void CloseDescriptor();
  int PlaceUnnamed(const std::string& path, bool replace, platform::TrashKept* kept);
  // Renames from over to, keeping what stands at to in the Trash first when kept is given.
  static int ReplaceKeeping(const std::string& from, const std::string& to,
                            platform::TrashKept* kept);
  void TakeModeOf(const std::string& path);

  std::string tempPath_;
  std::string folder_;  // of an unnamed file
  int fd_ = -1;
  bool unnamed_ = false;
  bool finished_ = false;
  std::unique_ptr<TDescriptorDevice> device_;
};

// True when the name starts like the hidden temporary files this program writes.
bool IsTemporaryFileName(const std::string& name);

// Removes from the folder the hidden temporary files that processes of this machine left when
// they died (a kill between naming a file and putting it in place); those of living processes,
// of other machines, and anything that is not a plain file of this user stay. Returns how many
// went.
std::size_t RemoveLeftoversOfDeadRuns(const std::string& folder);

}  // namespace fexo
