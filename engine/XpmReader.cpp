// X pixmaps through the picture library's reader, bounded by the decode limit.
#include "engine/XpmReader.h"

#include <QBuffer>
#include <QImageReader>

#include "engine/PictureIO.h"

namespace fexo {

namespace {

// The pixmap's size from its values line, without decoding its pixels; an empty size when the
// reader cannot tell.
QSize AnnouncedSize(Bytes data) {
  QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()),
                                             static_cast<qsizetype>(data.size()));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "xpm");
  reader.setAutoDetectImageFormat(false);
  reader.setDecideFormatFromContent(false);
  return reader.size();
}

}  // namespace

std::optional<QImage> ReadXpm(Bytes data, TError& error) {
  if (data.empty()) {
    error.reason = "the file is empty";
    return std::nullopt;
  }
  const QSize size = AnnouncedSize(data);
  if (size.isValid() && !size.isEmpty()) {
    // Checked here with the reason the other readers give; the library would only say it failed.
    const std::int64_t bytes = std::int64_t(size.width()) * size.height() * 4;
    if (bytes >= std::int64_t(kAllocationLimitMiB) * 1024 * 1024) {
      error.kind = TErrorKind::Limit;
      error.reason = "the picture of " + std::to_string(size.width()) + " x " +
                     std::to_string(size.height()) + " pixels needs " +
                     std::to_string(bytes >> 20) + " MiB, more than the limit of " +
                     DecodeLimitText();
      return std::nullopt;
    }
  }
  QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()),
                                             static_cast<qsizetype>(data.size()));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "xpm");
  reader.setAutoDetectImageFormat(false);
  reader.setDecideFormatFromContent(false);
  reader.setAllocationLimit(kAllocationLimitMiB);
  QImage image;
  if (!reader.read(&image)) {
    error.reason =
        NotThisKind(data, "XPM", "the X pixmap is damaged: " + reader.errorString().toStdString());
    return std::nullopt;
  }
  return image;
}

std::optional<std::uint64_t> XpmAnnouncedBytes(Bytes head) {
  const QSize size = AnnouncedSize(head);
  if (!size.isValid() || size.isEmpty()) return std::nullopt;
  return std::uint64_t(size.width()) * std::uint64_t(size.height()) * 4;
}

}  // namespace fexo
