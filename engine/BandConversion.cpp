// Converting a source row by row, from a reader that hands rows on to a writer that takes them.
#include "engine/BandConversion.h"

#include <new>

#include "engine/JpegCodec.h"
#include "engine/MetadataBlocks.h"
#include "engine/PictureFormat.h"
#include "engine/PictureIO.h"
#include "engine/PictureMetadata.h"
#include "engine/PngWriter.h"
#include "engine/Resize.h"
#include "engine/TargetChoice.h"
#include "platform/Path.h"

namespace fexo {

namespace {

// The rows of the picture on their way to the PNG writer. The reader is C code that cannot pass
// an exception: a failure is kept and told once the reader is back.
struct PngRows {
  const TConversionSettings& settings;
  std::optional<PngBandWriter> writer;
  QImage properties;
  QSize size;
  bool noMemory = false;

  bool Start(const QImage& picture, QSize pictureSize) {
    if (ResizedSize(pictureSize, settings.resize) != pictureSize ||
        !PngBandWriter::Takes(picture.format())) {
      return false;
    }
    try {
      writer.emplace(picture, pictureSize.width(), pictureSize.height(), settings.pngCompression);
    } catch (const std::bad_alloc&) {
      noMemory = true;
      return false;
    }
    properties = picture;
    size = pictureSize;
    return true;
  }

  void Row(const uchar* line) noexcept {
    if (noMemory) return;
    try {
      writer->AddRow(line);
    } catch (const std::bad_alloc&) {
      noMemory = true;
    }
  }
};

}  // namespace

bool GoesInBands(const std::string& source, const TConversionSettings& settings) {
  const TPictureFormat* from = FormatForExtension(path::Extension(source));
  return from && from->read == ReadJpeg && settings.format->encode == EncodeAsPng &&
         !settings.format->leftOut;
}

std::optional<TEncodedFile> ConvertInBands(const std::string& source, const std::string& folder,
                                           const std::string& name,
                                           const TConversionSettings& settings) {
  if (!GoesInBands(source, settings)) return std::nullopt;
  TEncodedFile out;
  TError error;
  const TPictureFormat* format = nullptr;
  const std::optional<QByteArray> file = ReadSourceFile(source, format, error);
  if (!file) {
    error.path = source;
    out.error = std::move(error);
    return out;
  }
  const Bytes data(reinterpret_cast<const std::uint8_t*>(file->constData()), file->size());
  PngRows rows{settings, {}, {}, {}};
  const TBandRead read = ReadJpegRows(
      data, [&rows](const QImage& picture, QSize size) { return rows.Start(picture, size); },
      [&rows](const uchar* line) { rows.Row(line); }, error);
  if (read == TBandRead::Declined && !rows.noMemory) return std::nullopt;
  if (read == TBandRead::Failed || rows.noMemory) {
    if (rows.noMemory) error.reason = "not enough memory to encode the picture";
    error.path = source;
    out.error = std::move(error);
    return out;
  }
  QImage& properties = rows.properties;
  KeepSourceMetadata(data, properties);
  out.notice = LoadNotice(properties);
  out.runNotice = MetadataLeftOut(properties, settings);
  std::string metadataNotice;
  const bool written = WriteTemporary(
      folder, PlainTarget(folder, name), out.file, error, &metadataNotice,
      [&](QIODevice& device, TError& failure, std::string& notice) {
        const QByteArray chunks = PngMetadataChunks(properties, settings, rows.size, notice);
        return rows.writer->Finish(device, failure, chunks);
      });
  if (!written) {
    out.error = std::move(error);
  } else if (!metadataNotice.empty()) {
    out.notice += (out.notice.empty() ? "" : "; ") + metadataNotice;
  }
  return out;
}

}  // namespace fexo
