// Helpers for the conversion tests: files in temporary folders, the shared picture corpus,
// read-only folders and picture comparisons.
#pragma once

#include <QIODevice>
#include <QImage>
#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/PictureFormat.h"

namespace fexo::test {

// The engine's load and save with a failure as its message, the form most checks use.
std::optional<QImage> LoadFile(const std::string& path, std::string* error = nullptr);
bool SaveFile(const QImage& image, const std::string& target, std::string_view format,
              std::string* error = nullptr);

// The picture encoded by the engine in the format into the device, as a run encodes it.
bool EncodeWith(const QImage& image, std::string_view format, QIODevice& out,
                std::string* error = nullptr);

// The picture encoded by the engine in the format, as bytes; a failure fails the test.
QByteArray EncodedWith(const QImage& image, std::string_view format);

// The writable format a name means ("png", "jpg"); throws for a name no writable format has.
const TPictureFormat& Format(std::string_view name);

// The shared corpus folder, or "" when it is absent (tests then skip).
std::string CorpusDir();

void WriteFile(const std::string& path, const QByteArray& bytes);
QByteArray ReadFile(const std::string& path);

// The names in a folder, sorted; "." and ".." left out.
std::vector<std::string> FolderEntries(const std::string& folder);

// Whether the folder's file system makes files without a name (elsewhere converted files wait
// for their turn under a hidden name).
bool UnnamedFilesPossible(const std::string& folder);

// A picture encoded by Qt's own writer ("png", "bmp", "jpeg", "ppm", "xpm", ...).
QByteArray Encode(const QImage& image, const char* format, int quality = -1);

// Pixels equal when compared at the precision of the first picture (16 bits per channel when it
// has them, premultiplied when it is).
bool SamePixels(const QImage& expected, const QImage& actual);

// Peak signal-to-noise ratio over the red, green and blue channels, in dB (99 when identical,
// -1 when the sizes differ).
double Psnr(const QImage& a, const QImage& b);

// Makes a folder unwritable for the life of the object, also for root (through the immutable
// attribute when plain permissions do not bind). Usable() is false when neither way works.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(std::string folder);
  ~ReadOnlyFolder();
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
  bool Usable() const { return usable_; }

 private:
  std::string folder_;
  bool immutable_ = false;
  bool usable_ = false;
};

// Lowers the largest file the process may write for the life of the object, so that writes fail
// part-way as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(long bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  unsigned long previous_ = 0;
};

// A small file system of its own mounted on a folder for the life of the object, so writes into
// it run out of space as on a full disk, or, mounted read-only, fail as on a read-only medium.
// Mounting needs the right to (root); Usable() says whether it worked.
class SmallDisk {
 public:
  SmallDisk(std::string folder, long bytes, bool readOnly = false);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool Usable() const { return mounted_; }
  // Mounts the disk again, read-only or writable, keeping what it holds; true when that worked.
  bool SetReadOnly(bool readOnly);

 private:
  std::string folder_;
  bool mounted_ = false;
};

}  // namespace fexo::test
