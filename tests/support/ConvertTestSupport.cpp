// Helpers for the conversion tests.
#include "tests/support/ConvertTestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "engine/PictureIO.h"

namespace fexo::test {

std::optional<QImage> LoadFile(const std::string& path, std::string* error) {
  TError failure;
  // Copies the message only on failure, and only when the caller passed somewhere to put it.
  std::optional<QImage> image = LoadPicture(path, failure);
  if (!image && error) *error = failure.Message();
  return image;
}

bool SaveFile(const QImage& image, const std::string& target, std::string_view format,
              std::string* error) {
  TError failure;
  // Format throws for an unknown name, so a mistyped format shows up as an exception, not as a
  // failed save.
  const bool saved = SavePicture(image, target, Format(format), failure);
  if (!saved && error) *error = failure.Message();
  return saved;
}

bool EncodeWith(const QImage& image, std::string_view format, QIODevice& out, std::string* error) {
  TConversionSettings settings;
  settings.format = &Format(format);
  TError failure;
  const bool encoded = EncodePicture(image, settings, out, failure);
  // This copies the failure's reason field, whereas LoadFile and SaveFile copy Message().
  if (!encoded && error) *error = failure.reason;
  return encoded;
}

QByteArray EncodedWith(const QImage& image, std::string_view format) {
  QByteArray bytes;
  // The QBuffer writes into the byte array in memory. On failure the EXPECT records the reason,
  // and whatever bytes were written are still returned.
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  std::string error;
  EXPECT_TRUE(EncodeWith(image, format, buffer, &error)) << error;
  return bytes;
}

const TPictureFormat& Format(std::string_view name) {
  const TPictureFormat* format = WritableFormatNamed(name);
  if (!format) throw std::invalid_argument("no writable format is named " + std::string(name));
  return *format;
}

std::string CorpusDir() {
  // FEXO_CORPUS_DIR is set at build time. An empty result when it is not a directory lets tests
  // skip instead of failing.
  const std::string dir = FEXO_CORPUS_DIR;
  return std::filesystem::is_directory(dir) ? dir : std::string();
}

void WriteFile(const std::string& path, const QByteArray& bytes) {
  QFile file(QString::fromStdString(path));
  // A short write is treated the same as a failed open.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
    throw std::runtime_error("cannot write test file " + path);
  }
}

QByteArray ReadFile(const std::string& path) {
  QFile file(QString::fromStdString(path));
  // A file that cannot be opened gives an empty array, which looks the same as an empty file.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  // directory_iterator never yields "." or "..", and its order is unspecified, hence the sort. It
  // throws if the folder does not exist.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

QByteArray Encode(const QImage& image, const char* format, int quality) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  // The default of -1 leaves Qt's own quality setting in place.
  writer.setQuality(quality);
  if (!writer.write(image)) throw std::runtime_error("cannot encode test picture");
  return bytes;
}

bool SamePixels(const QImage& expected, const QImage& actual) {
  if (expected.size() != actual.size()) return false;
  // Both images are converted to one format chosen from the expected image, so rows can be
  // compared byte for byte. Only width times depth over 8 bytes are compared per row, which skips
  // scanline padding: a 3-pixel ARGB32 row compares 12 bytes.
  QImage::Format format = QImage::Format_ARGB32;
  if (expected.format() == QImage::Format_ARGB32_Premultiplied) {
    format = QImage::Format_ARGB32_Premultiplied;
  } else if (expected.depth() == 64 || expected.format() == QImage::Format_Grayscale16) {
    format = QImage::Format_RGBA64;
  }
  const QImage a = expected.convertToFormat(format);
  const QImage b = actual.convertToFormat(format);
  const auto rowBytes = static_cast<std::size_t>(a.width()) * a.depth() / 8;
  for (int y = 0; y < a.height(); ++y) {
    if (std::memcmp(a.constScanLine(y), b.constScanLine(y), rowBytes) != 0) return false;
  }
  return true;
}

double Psnr(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return -1;
  // RGB32 drops alpha. The result is 10*log10(255² * samples / sum of squared differences). If
  // every sample is off by 1, the sum equals the sample count, giving 10*log10(65025), about 48.1
  // dB.
  const QImage x = a.convertToFormat(QImage::Format_RGB32);
  const QImage y = b.convertToFormat(QImage::Format_RGB32);
  double squares = 0;
  for (int row = 0; row < x.height(); ++row) {
    const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
    const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
    for (int col = 0; col < x.width(); ++col) {
      const int d[3] = {qRed(p[col]) - qRed(q[col]), qGreen(p[col]) - qGreen(q[col]),
                        qBlue(p[col]) - qBlue(q[col])};
      for (int v : d) squares += double(v) * v;
    }
  }
  // Identical pictures would divide by zero, so they report the fixed value 99.
  if (squares == 0) return 99;
  const double samples = 3.0 * x.width() * x.height();
  return 10 * std::log10(255.0 * 255.0 * samples / squares);
}

namespace {

// Reads the folder's inode flags, sets or clears only the immutable bit, and writes them back.
// Setting the bit needs privilege and file-system support; without either this returns false.
bool SetImmutable(const std::string& folder, bool on) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

bool CanCreateIn(const std::string& folder) {
  const std::string probe = folder + "/.probe";
  // Creating a file is the test of writability. The probe is removed at once.
  const int fd = ::open(probe.c_str(), O_CREAT | O_WRONLY, 0644);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

}  // namespace

ReadOnlyFolder::ReadOnlyFolder(std::string folder) : folder_(std::move(folder)) {
  ::chmod(folder_.c_str(), 0555);
  // If the mode change alone already blocks creation, as it does for a non-root user, the folder
  // is usable without the immutable flag. Root bypasses the mode, so the flag is tried and
  // creation probed again.
  if (!CanCreateIn(folder_)) {
    usable_ = true;
    return;
  }
  immutable_ = SetImmutable(folder_, true);
  usable_ = immutable_ && !CanCreateIn(folder_);
}

ReadOnlyFolder::~ReadOnlyFolder() {
  // The flag is cleared first, because an immutable folder's mode cannot be changed.
  if (immutable_) SetImmutable(folder_, false);
  ::chmod(folder_.c_str(), 0755);
}

FileSizeLimit::FileSizeLimit(long bytes) {
  std::signal(SIGXFSZ, SIG_IGN);  // an over-long write then fails with EFBIG instead
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  // Only the soft limit is saved and lowered; the hard limit is left as it was.
  previous_ = limit.rlim_cur;
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  // Restores the saved soft limit. SIGXFSZ stays ignored afterwards.
  limit.rlim_cur = previous_;
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

bool UnnamedFilesPossible(const std::string& folder) {
  // An O_TMPFILE file has no name and disappears on close. The open fails on file systems that do
  // not support it.
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

SmallDisk::SmallDisk(std::string folder, long bytes, bool readOnly) : folder_(std::move(folder)) {
  std::filesystem::create_directories(folder_);
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  const unsigned long flags = MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
  // The tmpfs holds at most `bytes`. Mounting fails without the needed privilege, which leaves
  // Usable() false.
  mounted_ = ::mount("tovFeXo-test", folder_.c_str(), "tmpfs", flags, options.c_str()) == 0;
}

bool SmallDisk::SetReadOnly(bool readOnly) {
  // A remount replaces the whole flag set, so nosuid and nodev are passed again. The files already
  // on the disk are kept.
  const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
  return mounted_ && ::mount(nullptr, folder_.c_str(), nullptr, flags, nullptr) == 0;
}

SmallDisk::~SmallDisk() {
  // MNT_DETACH lets the unmount go through even if something inside the folder is still open.
  if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}

}  // namespace fexo::test
