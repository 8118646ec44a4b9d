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

// The rows of the picture on their way to the PNG writer, which writes into the new file as soon as
// the picture's header is read. The reader is C code that cannot pass an exception: a failure is
// kept and told once the reader is back.
struct PngRows {
  PngRows(const TConversionSettings& s, Bytes f, QIODevice& o, TError& e)
      : settings(s), file(f), out(o), writeError(e) {}

  const TConversionSettings& settings;
  Bytes file;
  QIODevice& out;
  TError& writeError;
  std::optional<PngBandWriter> writer;
  QImage properties;
  std::string metadataNotice;
  bool noMemory = false;
  bool writeFailed = false;
  std::string failure;  // what went wrong beside memory and writes

  bool Start(const QImage& picture, QSize size) noexcept {
    if (ResizedSize(size, settings.resize) != size || !PngBandWriter::Takes(picture.format())) {
      return false;
    }
    try {
      properties = picture;
      KeepSourceMetadata(file, properties);
      writer.emplace(properties, size.width(), size.height(), settings.pngCompression);
      const QByteArray chunks = PngMetadataChunks(properties, settings, size, metadataNotice);
      writeFailed = !writer->Begin(out, writeError, chunks);
    } catch (const std::bad_alloc&) {
      noMemory = true;
    } catch (const std::exception& e) {
      failure = e.what();
    }
    return !noMemory && !writeFailed && failure.empty();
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
  // The new file is made first, as the rows go into it while they are decoded.
  bool begun = false;
  bool declined = false;
  std::optional<TError> readError;
  std::string metadataNotice;
  QImage properties;
  const bool written = WriteTemporary(
      folder, PlainTarget(folder, name), out.file, error, &metadataNotice,
      [&](QIODevice& device, TError& failure, std::string& notice) {
        begun = true;
        PngRows rows(settings, data, device, failure);
        TError reading = ReadFailure(source, {});
        const TBandRead read = ReadJpegRows(
            data, [&rows](const QImage& picture, QSize size) { return rows.Start(picture, size); },
            [&rows](const uchar* line) { rows.Row(line); }, reading);
        properties = rows.properties;
        notice = rows.metadataNotice;
        if (rows.noMemory || !rows.failure.empty()) {
          failure.reason = rows.noMemory ? "not enough memory to encode the picture" : rows.failure;
          return false;
        }
        if (rows.writeFailed) return false;
        if (read == TBandRead::Declined) {
          declined = true;
          return false;
        }
        if (read == TBandRead::Failed) {
          readError = std::move(reading);
          return false;
        }
        return rows.writer->Finish(failure);
      });
  // A file that could not be made, or a picture that must be read whole, goes the whole way,
  // which tells the failure as it always does.
  if (!begun || declined) return std::nullopt;
  if (readError) {
    out.error = std::move(readError);
    return out;
  }
  if (!written) {
    out.error = std::move(error);
    return out;
  }
  out.notice = LoadNotice(properties);
  out.runNotice = MetadataLeftOut(properties, settings);
  if (!metadataNotice.empty()) out.notice += (out.notice.empty() ? "" : "; ") + metadataNotice;
  return out;
}

}  // namespace fexo
