// Reading source pictures by extension, and preparing and writing pictures atomically.
#include "engine/PictureIO.h"

#include <unistd.h>

#include <QColorSpace>
#include <QFile>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <utility>

#include "engine/FileConversion.h"
#include "engine/MetadataBlocks.h"
#include "engine/PictureFormat.h"
#include "platform/Path.h"

namespace fexo {

// A quarter of physical memory in MiB, clamped to at least 1024 and at most INT_MAX / 2. For
// example, 16 GiB gives 17179869184 / 4 >> 20 = 4096 MiB. The environment value can only lower
// this: one that parses to zero or less, or is not below the computed limit, is ignored.
int DecodeLimitMiB() {
  constexpr std::int64_t kLeastMiB = 1024;
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGE_SIZE);
  // When sysconf cannot tell the memory size, the floor is used.
  if (pages <= 0 || pageSize <= 0) return int(kLeastMiB);
  const std::int64_t quarterMiB = (std::int64_t(pages) * pageSize / 4) >> 20;
  const int limit =
      int(std::clamp<std::int64_t>(quarterMiB, kLeastMiB, std::numeric_limits<int>::max() / 2));
  // The fuzzers lower it, so that a picture they may legitimately build fits their memory ceiling.
  const int lowered = std::atoi(qgetenv("FEXO_DECODE_LIMIT_MIB").constData());
  return lowered > 0 && lowered < limit ? lowered : limit;
}

// The suffix depends only on whether the amount exceeds 1024.
std::string DecodeLimitText() {
  const std::string amount = std::to_string(kAllocationLimitMiB) + " MiB";
  return kAllocationLimitMiB > 1024 ? amount + " (a quarter of this machine's memory)"
                                    : amount + " (the least it is on any machine)";
}

std::optional<QByteArray> ReadSourceFile(const std::string& path, const TPictureFormat*& format,
                                         TError& error) {
  // The error is filled in with the path up front, so each refusal below only sets its reason, and
  // the kind where it differs.
  error = ReadFailure(path, {});
  std::error_code ec;
  // When status fails, for example because the file is missing, ec is set and both kind checks are
  // skipped. The open below then reports the failure.
  const auto kind = std::filesystem::status(path, ec).type();
  if (!ec && kind == std::filesystem::file_type::directory) {
    error.reason = "it is a folder, not a picture file";
    return std::nullopt;
  }
  // The extension is judged before the file kind, so an unreadable extension is reported even for
  // a pipe or device. On that refusal, format stays nullptr.
  const std::string extension = path::Extension(path);
  format = FormatForExtension(extension);
  if (!format) {
    error.reason = extension.empty()
                       ? "the file has no extension naming a picture type"
                       : "\"" + extension + "\" is not a picture type this program reads";
    return std::nullopt;
  }
  // Opening a pipe or a device would wait for a writer that may never come.
  if (!ec && kind != std::filesystem::file_type::regular) {
    error.reason = "it is not a regular file";
    return std::nullopt;
  }
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) {
    error.reason = file.errorString().toStdString();
    return std::nullopt;
  }
  // The size is compared in bytes, widened to qint64 before multiplying. For a 4096 MiB limit, a
  // file of 4294967296 bytes or more is refused.
  if (file.size() >= qint64(kAllocationLimitMiB) * 1024 * 1024) {
    error.kind = TErrorKind::Limit;
    error.reason = "the file is larger than the limit of " + DecodeLimitText();
    return std::nullopt;
  }
  QByteArray bytes = file.readAll();
  // A failed read also gives an empty array, so it is refused here too.
  if (bytes.isEmpty()) {
    error.reason = "the file is empty";
    return std::nullopt;
  }
  return bytes;
}

// After ReadSourceFile succeeds, format is non-null. The byte view stays valid because bytes lives
// until the function returns. Metadata is attached only to a picture that decoded.
std::optional<QImage> LoadPicture(const std::string& path, TError& error) {
  const TPictureFormat* format = nullptr;
  const std::optional<QByteArray> bytes = ReadSourceFile(path, format, error);
  if (!bytes) return std::nullopt;
  const Bytes data(reinterpret_cast<const std::uint8_t*>(bytes->constData()), bytes->size());
  std::optional<QImage> image = format->read(data, error);
  if (image) KeepSourceMetadata(data, *image);
  return image;
}

// A fresh RGB32 picture holds no metadata, so colour space, density and text are copied over after
// painting. If that allocation fails, the null picture is returned as it is.
QImage FlattenOverWhite(const QImage& image) {
  if (!image.hasAlphaChannel()) return image;
  QImage out(image.size(), QImage::Format_RGB32);
  if (out.isNull()) return out;
  out.fill(Qt::white);
  {
    QPainter painter(&out);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(0, 0, image);
  }
  out.setColorSpace(image.colorSpace());
  out.setDotsPerMeterX(image.dotsPerMeterX());
  out.setDotsPerMeterY(image.dotsPerMeterY());
  for (const QString& key : image.textKeys()) out.setText(key, image.text(key));
  return out;
}

// Only palettes of fewer than 256 entries can be overrun. The first pixel with index at or past
// the count pads the table to 256. For example, a 16-entry table and a pixel of index 20 give
// entries 16 to 255 in black.
QImage WithCompleteColorTable(const QImage& image) {
  if (image.format() != QImage::Format_Indexed8 || image.colorCount() >= 256) return image;
  const int count = image.colorCount();
  for (int y = 0; y < image.height(); ++y) {
    const uchar* line = image.constScanLine(y);
    if (std::any_of(line, line + image.width(), [count](uchar index) { return index >= count; })) {
      QImage out = image;
      QList<QRgb> table = image.colorTable();
      table.resize(256, qRgb(0, 0, 0));
      out.setColorTable(table);
      return out;
    }
  }
  return image;
}

// Qt's readers and conversions leave the bytes after a row's last pixel undefined: they are
// cleared so that no undefined byte reaches a file.
QImage WithClearPadding(QImage image) {
  // For example, Grayscale8 of width 3 uses 3 bytes of a 4-byte row, and one byte is cleared.
  // Depths below 8 are skipped.
  const qsizetype used = qsizetype(image.width()) * image.depth() / 8;
  if (image.depth() < 8 || used >= image.bytesPerLine()) return image;
  for (int y = 0; y < image.height(); ++y) {
    std::fill(image.scanLine(y) + used, image.scanLine(y) + image.bytesPerLine(), uchar(0));
  }
  return image;
}

// The table is completed first, so flattening sees every pixel's real colour. Flattening returns
// RGB32, so it ends the preparation. Grayscale16 rows reduced to 8 bits may gain padding, which is
// cleared; RGB32 rows are whole pixels.
QImage PrepareForFormat(const QImage& source, unsigned carries) {
  QImage image = WithCompleteColorTable(source);
  if (image.hasAlphaChannel() && !(carries & kCarriesAlpha)) return FlattenOverWhite(image);
  if (carries & kCarriesDeepSamples) return image;
  switch (image.format()) {
    case QImage::Format_Grayscale16:
      return WithClearPadding(image.convertToFormat(QImage::Format_Grayscale8));
    case QImage::Format_RGBX64:
    case QImage::Format_BGR30:
    case QImage::Format_RGB30:
      return image.convertToFormat(QImage::Format_RGB32);
    default:
      return image;
  }
}

// settings.format must be non-null and writable.
bool EncodePicture(const QImage& image, const TConversionSettings& settings, QIODevice& out,
                   TError& error) {
  if (image.isNull()) {
    error.reason = "there is no picture to write";
    return false;
  }
  return settings.format->encode(image, settings, out, error);
}

bool SavePicture(const QImage& image, const std::string& target, const TPictureFormat& format,
                 TError& error) {
  // The bytes go to a temporary file beside the target; only a complete file replaces it.
  const std::string folder = path::FolderWithoutSeparator(target);
  TConversionSettings settings;
  settings.format = &format;
  TTargetFile file;
  // An empty folder means the target is a bare name, so the temporary file goes to the current
  // directory.
  if (!EncodeToTemporary(image, settings, folder.empty() ? "." : folder, target, file, error)) {
    return false;
  }
  // PlaceAt returns a nonzero system error number on failure.
  if (const int failure = file.PlaceAt(target, true); failure != 0) {
    error = WriteFailure(target, SystemErrorText(failure));
    return false;
  }
  return true;
}

}  // namespace fexo
