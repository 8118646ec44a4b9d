// X pixmaps through the picture library's reader, bounded by the decode limit.
#include "engine/XpmReader.h"

#include <QBuffer>
#include <QImageReader>

#include "engine/PictureIO.h"

namespace fexo {

namespace {

// The library's X pixmap reader over the bytes, which stay where they are; never guessing the
// format from the name or the content.
class TXpmReader {
 public:
  explicit TXpmReader(Bytes data)
      : bytes_(QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()),
                                       static_cast<qsizetype>(data.size()))),
        buffer_(&bytes_) {
    buffer_.open(QIODevice::ReadOnly);
    reader_.setDevice(&buffer_);
    reader_.setFormat("xpm");
    reader_.setAutoDetectImageFormat(false);
    reader_.setDecideFormatFromContent(false);
  }
  QImageReader& Reader() { return reader_; }

 private:
  QByteArray bytes_;
  QBuffer buffer_;
  QImageReader reader_;
};

// The pixmap's size from its values line, without decoding its pixels; an empty size when the
// reader cannot tell.
QSize AnnouncedSize(Bytes data) { return TXpmReader(data).Reader().size(); }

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
  TXpmReader xpm(data);
  QImageReader& reader = xpm.Reader();
  reader.setAllocationLimit(kAllocationLimitMiB);
  QImage image;
  if (!reader.read(&image)) {
    error.reason =
        NotThisKind(data, "XPM", "the X pixmap is damaged: " + reader.errorString().toStdString());
    return std::nullopt;
  }
  return image;
}

std::optional<TAnnouncedPicture> XpmAnnounced(Bytes head) {
  const QSize size = AnnouncedSize(head);
  if (!size.isValid() || size.isEmpty()) return std::nullopt;
  const auto width = std::uint64_t(size.width());
  const auto height = std::uint64_t(size.height());
  return TAnnouncedPicture{width * height * 4, width, height};
}

}  // namespace fexo
