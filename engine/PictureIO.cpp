// Reading source pictures by extension and writing BMP, PNG and JPEG files atomically.
#include "engine/PictureIO.h"

#include <unistd.h>

#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <utility>

#include "engine/BmpWriter.h"
#include "engine/FileConversion.h"
#include "engine/JpegCodec.h"
#include "engine/OwnReaders.h"
#include "engine/PictureMetadata.h"
#include "engine/PngWriter.h"
#include "platform/Path.h"

namespace fexo {

namespace {

// Icons rarely hold more than a few dozen images; a damaged directory may claim thousands.
constexpr int kMaxImagesPerFile = 256;

struct ExtensionFormat {
  std::string_view extension;
  std::string_view format;
};

constexpr std::array<ExtensionFormat, 13> kReaders{{
    {"bmp", "bmp"},
    {"xpm", "xpm"},
    {"png", "png"},
    {"pbm", "pbm"},
    {"pgm", "pgm"},
    {"ppm", "ppm"},
    {"jpg", "jpeg"},
    {"jpeg", "jpeg"},
    {"jpe", "jpeg"},
    {"jfif", "jpeg"},
    {"ico", "ico"},
    {"icns", "icns"},
    {"cur", "cur"},
}};

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

void SetError(std::string* error, const std::string& message) {
  if (error) *error = message;
}

std::string CannotRead(const std::string& path, std::string_view reason) {
  return "Cannot read \"" + path + "\": " + std::string(reason);
}

std::string CannotWrite(const std::string& path, std::string_view reason) {
  return "Cannot write \"" + path + "\": " + std::string(reason);
}

// Pixel memory the image in the reader's current position needs, in bytes; -1 when the reader
// cannot tell before decoding.
qint64 AnnouncedBytes(const QImageReader& reader) {
  const QSize size = reader.size();
  if (!size.isValid()) return -1;
  const QImage::Format format = reader.imageFormat();
  int depth = format == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(format).bitsPerPixel();
  if (depth < 8) depth = 8;
  return qint64(size.width()) * size.height() * (depth / 8);
}

// Refuses a picture whose announced size is beyond the limit, with a message that says so.
bool WithinLimit(const QImageReader& reader, const std::string& path, std::string* error) {
  const qint64 bytes = AnnouncedBytes(reader);
  if (bytes < 0 || bytes < qint64(kAllocationLimitMiB) * 1024 * 1024) return true;
  const QSize size = reader.size();
  SetError(error, CannotRead(path, "the picture of " + std::to_string(size.width()) + " x " +
                                       std::to_string(size.height()) + " pixels needs " +
                                       std::to_string(bytes / (qint64{1024} * 1024)) +
                                       " MiB, more than the limit of " + DecodeLimitText()));
  return false;
}

bool IsBetterIcon(const QImage& candidate, const QImage& best) {
  if (best.isNull()) return true;
  const qint64 a = qint64(candidate.width()) * candidate.height();
  const qint64 b = qint64(best.width()) * best.height();
  if (a != b) return a > b;
  return candidate.depth() > best.depth();
}

// Of a file with several images, the largest that decodes (on equal size the deeper one).
std::optional<QImage> ReadLargest(QImageReader& reader, int count, const std::string& path,
                                  std::string* error) {
  QImage best;
  std::string lastError = "no image in the file could be decoded";
  for (int i = 0; i < count && i < kMaxImagesPerFile; ++i) {
    if (!reader.jumpToImage(i)) break;
    if (!WithinLimit(reader, path, error)) return std::nullopt;
    QImage image;
    if (reader.read(&image)) {
      if (IsBetterIcon(image, best)) best = std::move(image);
    } else {
      lastError = reader.errorString().toStdString();
    }
  }
  if (best.isNull()) {
    SetError(error, CannotRead(path, lastError));
    return std::nullopt;
  }
  return best;
}

}  // namespace

int DecodeLimitMiB() {
  constexpr std::int64_t kLeastMiB = 1024;
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return int(kLeastMiB);
  const std::int64_t quarterMiB = (std::int64_t(pages) * pageSize / 4) >> 20;
  const int limit =
      int(std::clamp<std::int64_t>(quarterMiB, kLeastMiB, std::numeric_limits<int>::max() / 2));
  // The fuzzers lower it, so that a picture they may legitimately build fits their memory ceiling.
  const int lowered = std::atoi(qgetenv("FEXO_DECODE_LIMIT_MIB").constData());
  return lowered > 0 && lowered < limit ? lowered : limit;
}

std::string DecodeLimitText() {
  const std::string amount = std::to_string(kAllocationLimitMiB) + " MiB";
  return kAllocationLimitMiB > 1024 ? amount + " (a quarter of this machine's memory)"
                                    : amount + " (the least it is on any machine)";
}

std::vector<std::string> ReadableExtensions() {
  std::vector<std::string> out;
  out.reserve(kReaders.size());
  for (const auto& entry : kReaders) out.emplace_back(entry.extension);
  return out;
}

std::string ReaderFormatForExtension(std::string_view extension) {
  if (extension.empty() || extension.front() != '.') return {};
  const std::string key = AsciiLower(extension.substr(1));
  for (const auto& entry : kReaders) {
    if (entry.extension == key) return std::string(entry.format);
  }
  return {};
}

std::optional<QImage> LoadPicture(const std::string& path, std::string* error) {
  std::error_code ec;
  const auto kind = std::filesystem::status(path, ec).type();
  if (!ec && kind == std::filesystem::file_type::directory) {
    SetError(error, CannotRead(path, "it is a folder, not a picture file"));
    return std::nullopt;
  }
  const std::string extension = path::Extension(path);
  const std::string format = ReaderFormatForExtension(extension);
  if (format.empty()) {
    SetError(error,
             CannotRead(path, extension.empty() ? "the file has no extension naming a picture type"
                                                : "\"" + extension +
                                                      "\" is not a picture type this "
                                                      "program reads"));
    return std::nullopt;
  }
  // Opening a pipe or a device would wait for a writer that may never come.
  if (!ec && kind != std::filesystem::file_type::regular) {
    SetError(error, CannotRead(path, "it is not a regular file"));
    return std::nullopt;
  }
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) {
    SetError(error, CannotRead(path, file.errorString().toStdString()));
    return std::nullopt;
  }
  if (HasOwnReader(format)) {
    if (file.size() >= qint64(kAllocationLimitMiB) * 1024 * 1024) {
      SetError(error,
               CannotRead(path, "the file is larger than the limit of " + DecodeLimitText()));
      return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    ReadError failure;
    auto image = ReadWithOwnReader(
        format, Bytes(reinterpret_cast<const std::uint8_t*>(bytes.constData()), bytes.size()),
        failure);
    if (!image) SetError(error, CannotRead(path, failure.reason));
    return image;
  }
  // The reader is given the device, not the name: a file name that does not exist must never
  // be tried with other extensions, and the content must never choose another reader.
  QImageReader reader(&file, QByteArray::fromStdString(format));
  reader.setAutoDetectImageFormat(false);
  reader.setDecideFormatFromContent(false);
  reader.setAutoTransform(true);
  reader.setAllocationLimit(kAllocationLimitMiB);

  const int count = reader.imageCount();
  if (count > 1) return ReadLargest(reader, count, path, error);
  if (!WithinLimit(reader, path, error)) return std::nullopt;
  QImage image;
  if (!reader.read(&image)) {
    SetError(error, CannotRead(path, reader.errorString().toStdString()));
    return std::nullopt;
  }
  return image;
}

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

namespace {

// Qt's readers and conversions leave the bytes after a row's last pixel undefined, and the BMP
// encoder writes whole rows: they are cleared so that no undefined byte reaches a file.
QImage WithClearPadding(QImage image) {
  const qsizetype used = qsizetype(image.width()) * image.depth() / 8;
  if (image.depth() < 8 || used >= image.bytesPerLine()) return image;
  for (int y = 0; y < image.height(); ++y) {
    std::fill(image.scanLine(y) + used, image.scanLine(y) + image.bytesPerLine(), uchar(0));
  }
  return image;
}

}  // namespace

QImage PrepareForFormat(const QImage& source, TargetFormat format) {
  QImage image = WithCompleteColorTable(source);
  if (format == TargetFormat::Png) return image;
  if (image.hasAlphaChannel()) return FlattenOverWhite(image);
  switch (image.format()) {
    case QImage::Format_Grayscale16:
      return WithClearPadding(image.convertToFormat(QImage::Format_Grayscale8));
    case QImage::Format_RGBX64:
    case QImage::Format_BGR30:
    case QImage::Format_RGB30:
      return image.convertToFormat(QImage::Format_RGB32);
    default:
      return format == TargetFormat::Bmp ? WithClearPadding(image) : image;
  }
}

namespace {

bool IsPngKeyword(const QString& key) {
  if (key.isEmpty() || key.size() > 79 || key.front() == u' ' || key.back() == u' ') return false;
  for (qsizetype i = 0; i < key.size(); ++i) {
    const char16_t c = key[i].unicode();
    if (c < 32 || (c > 126 && c < 161) || c > 255) return false;
    if (c == u' ' && key[i - 1] == u' ') return false;
  }
  return true;
}

}  // namespace

bool WritePng(const QImage& image, QIODevice& out, std::string* error) {
  // Text entries travel with the picture; the PNG encoder refuses keys that are not PNG keywords,
  // which some sources carry, so those entries are dropped instead of failing the whole file.
  const QStringList keys = image.textKeys();
  // Keys of the engine's own entries (the source's profile bytes) go along; the encoder knows them.
  const auto kept = [](const QString& key) { return IsPngKeyword(key) || IsInternalKey(key); };
  const bool allValid = std::all_of(keys.begin(), keys.end(), kept);
  QImage clean;
  if (!allValid) {
    clean = QImage(image.constBits(), image.width(), image.height(), image.bytesPerLine(),
                   image.format());
    clean.setColorTable(image.colorTable());
    clean.setColorSpace(image.colorSpace());
    clean.setDotsPerMeterX(image.dotsPerMeterX());
    clean.setDotsPerMeterY(image.dotsPerMeterY());
    for (const QString& key : keys) {
      if (kept(key)) clean.setText(key, image.text(key));
    }
  }
  const QImage& picture = allValid ? image : clean;
  // Our encoder (libdeflate) is several times faster than Qt's; palette and 1-bit pictures,
  // which it leaves alone, stay with Qt's writer.
  if (CanEncodePng(picture.format())) return EncodePng(picture, out, error);
  QImageWriter writer(&out, "png");
  if (writer.write(picture)) return true;
  SetError(error, writer.errorString().toStdString());
  return false;
}

bool EncodePicture(const QImage& image, TargetFormat format, QIODevice& out, std::string* error) {
  if (image.isNull()) {
    SetError(error, "there is no picture to write");
    return false;
  }
  // The JPEG encoder flattens 8-bit alpha over white row by row, as PrepareForFormat would,
  // without a second picture in memory.
  if (format == TargetFormat::Jpeg && CanWriteJpegDirectly(image.format())) {
    return WriteJpeg(image, kJpegQuality, out, error);
  }
  // An opaque palette picture is looked up row by row too, never converted whole.
  if (format == TargetFormat::Jpeg && image.format() == QImage::Format_Indexed8 &&
      !image.hasAlphaChannel()) {
    return WriteJpeg(WithCompleteColorTable(image), kJpegQuality, out, error);
  }
  const QImage prepared = PrepareForFormat(image, format);
  if (prepared.isNull()) {
    SetError(error, "not enough memory to prepare the picture");
    return false;
  }
  if (format == TargetFormat::Png) return WritePng(prepared, out, error);
  if (format == TargetFormat::Jpeg) return WriteJpeg(prepared, kJpegQuality, out, error);
  if (CanWriteBmpDirectly(prepared)) return WriteBmp(prepared, out, error);
  QImageWriter writer(&out, "bmp");
  if (writer.write(prepared)) return true;
  SetError(error, writer.errorString().toStdString());
  return false;
}

bool SavePicture(const QImage& image, const std::string& target, TargetFormat format,
                 std::string* error) {
  // The bytes go to a temporary file beside the target; only a complete file replaces it.
  const std::string folder = path::FolderWithoutSeparator(target);
  TTargetFile file;
  if (!EncodeToTemporary(image, format, folder.empty() ? "." : folder, target, &file, error)) {
    return false;
  }
  if (const int failure = file.PlaceAt(target, true); failure != 0) {
    SetError(error, CannotWrite(target, SystemErrorText(failure)));
    return false;
  }
  return true;
}

}  // namespace fexo
