// Converting a source row by row, from a reader that hands rows on to a writer that takes them.
#include "engine/BandConversion.h"

#include <QBuffer>
#include <functional>
#include <new>
#include <vector>

#include "engine/BmpReader.h"
#include "engine/BmpWriter.h"
#include "engine/JpegCodec.h"
#include "engine/MetadataBlocks.h"
#include "engine/PictureFormat.h"
#include "engine/PictureIO.h"
#include "engine/PictureMetadata.h"
#include "engine/PngReader.h"
#include "engine/PngWriter.h"
#include "engine/PnmReader.h"
#include "engine/Resize.h"
#include "engine/TargetChoice.h"
#include "platform/Path.h"

namespace fexo {

namespace {

using TReadRows = std::function<TBandRead(Bytes, const TBandStart&, const TBandRow&, TError&)>;

// The reader that hands a source's rows on, by the source's format; empty when it has none.
TReadRows RowReaderFor(const TPictureFormat& format) {
  if (format.read == ReadJpeg) return ReadJpegRows;
  if (format.read == ReadPng) return ReadPngRows;
  if (format.read == ReadBmp) return ReadBmpRows;
  if (format.name == "PBM" || format.name == "PGM" || format.name == "PPM") {
    return
        [kind = format.name](Bytes data, const TBandStart& start, const TBandRow& row,
                             TError& error) { return ReadPnmRows(data, kind, start, row, error); };
  }
  return {};
}

bool HasRowWriter(const TPictureFormat& format) {
  return format.encode == EncodeAsPng || format.encode == EncodeAsJpeg ||
         format.encode == EncodeAsBmp;
}

// The rows of the picture on their way to the writer, which writes into the new file as soon as
// the picture is told. The readers cannot pass an exception (JPEG's is C code): a failure is kept
// and told once the reader is back.
struct Rows {
  Rows(const TConversionSettings& s, Bytes f, QIODevice& o, TError& e)
      : settings(s), file(f), out(o), writeError(e) {}

  const TConversionSettings& settings;
  Bytes file;
  QIODevice& out;
  TError& writeError;
  std::optional<PngBandWriter> png;
  std::optional<JpegBandWriter> jpeg;
  std::optional<BmpBandWriter> bmp;
  // A JPEG whose blocks are put in once it is encoded is encoded here first, as the whole way
  // does.
  TMetadataBlocks blocks;
  QBuffer encoded;
  QImage properties;
  std::string metadataNotice;
  bool noMemory = false;
  bool writeFailed = false;
  std::string failure;  // what went wrong beside memory and writes

  bool Takes(const QImage& picture, QSize size) const {
    if (ResizedSize(size, settings.resize) != size) return false;
    if (settings.format->encode == EncodeAsJpeg) return JpegBandWriter::Takes(picture, size);
    if (settings.format->encode == EncodeAsBmp) return BmpBandWriter::Takes(picture.format());
    return PngBandWriter::Takes(picture.format());
  }

  bool Start(const QImage& picture, QSize size) noexcept {
    if (!Takes(picture, size)) return false;
    try {
      properties = picture;
      KeepSourceMetadata(file, properties);
      if (settings.format->encode == EncodeAsPng) {
        png.emplace(properties, size.width(), size.height(), settings.pngCompression);
        const QByteArray chunks = PngMetadataChunks(properties, settings, size, metadataNotice);
        writeFailed = !png->Begin(out, writeError, chunks);
      } else if (settings.format->encode == EncodeAsBmp) {
        bmp.emplace(properties, size.width(), size.height());
        writeFailed = !bmp->Begin(out, writeError);
      } else {
        jpeg.emplace(properties, size.width(), size.height(), settings.quality);
        blocks = BlocksToPutIn(properties, settings);
        if (!blocks.Empty()) encoded.open(QIODevice::WriteOnly);
        writeFailed = !jpeg->Begin(blocks.Empty() ? out : encoded, writeError);
      }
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
      if (png) {
        png->AddRow(line);
      } else if (bmp) {
        bmp->AddRow(line);
      } else {
        jpeg->AddRow(line);
      }
    } catch (const std::bad_alloc&) {
      noMemory = true;
    }
  }

  bool Finish(TError& error) {
    if (png) return png->Finish(error);
    if (bmp) return bmp->Finish(error);
    if (!jpeg->Finish(error)) return false;
    if (blocks.Empty()) return true;
    return WriteWithBlocks(encoded.data(), blocks, settings, out, error, metadataNotice);
  }
};

}  // namespace

bool GoesInBands(const std::string& source, const TConversionSettings& settings) {
  const TPictureFormat* from = FormatForExtension(path::Extension(source));
  return from && RowReaderFor(*from) != nullptr && HasRowWriter(*settings.format);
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
  const TReadRows readRows = RowReaderFor(*format);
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
        Rows rows(settings, data, device, failure);
        TError reading = ReadFailure(source, {});
        const TBandRead read = readRows(
            data, [&rows](const QImage& picture, QSize size) { return rows.Start(picture, size); },
            [&rows](const uchar* line) { rows.Row(line); }, reading);
        properties = rows.properties;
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
        const bool finished = rows.Finish(failure);
        notice = rows.metadataNotice;
        return finished;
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
  if (settings.format->leftOut) {
    const std::string leftOut = settings.format->leftOut(properties);
    if (!leftOut.empty()) out.notice += (out.notice.empty() ? "" : "; ") + leftOut;
  }
  out.runNotice = MetadataLeftOut(properties, settings);
  if (!metadataNotice.empty()) out.notice += (out.notice.empty() ? "" : "; ") + metadataNotice;
  return out;
}

}  // namespace fexo
