// Our PNG encoder: adaptive row filters and deflate, a piece of rows at a time as they come, for
// the picture formats a batch meets most; what it writes reads back through Qt's PNG reader pixel
// for pixel.
#pragma once

#include <QByteArray>
#include <QImage>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "engine/ConversionSettings.h"
#include "engine/Error.h"

class QIODevice;

namespace fexo {

// True for the formats EncodePng writes: every format except the 1-bit and palette ones, which
// stay with Qt's writer.
bool CanEncodePng(QImage::Format format);

// Encodes the picture into the device as PNG. The colour type and depth are those Qt's writer
// picks for the format (16-bit stays 16-bit, alpha stays, premultiplied pixels are written
// straight); the colour space goes in as an ICC profile, the resolution, the offset and the text
// entries (keys must already be PNG keywords) go along; text is always compressed at the default
// level. On failure fills in the reason.
// chunksBeforeData, whole chunks with their lengths and checksums, go in before the picture data.
bool EncodePng(const QImage& image, QIODevice& out, TError& error,
               TPngCompression compression = TPngCompression::Default,
               const QByteArray& chunksBeforeData = {});

// The PNG row of the format table: text entries whose keys are no PNG keywords are left out
// rather than failing the file; palette and 1-bit pictures go to the picture library's writer.
bool EncodeAsPng(const QImage& image, const TConversionSettings& settings, QIODevice& out,
                 TError& error);

// EncodeAsPng with whole chunks (the metadata blocks') put in before the picture data.
bool EncodeAsPngWithChunks(const QImage& image, const TConversionSettings& settings, QIODevice& out,
                           TError& error, const QByteArray& chunksBeforeData);

// A PNG made from its rows as they come, top to bottom, so that the whole picture is never held:
// only a piece of its filtered rows is, in the thread's kept buffer, deflated once full. What it
// writes is, byte for byte, what EncodeAsPng writes for the whole picture of these rows with the
// properties' colour space, resolution and text entries.
class PngBandWriter {
 public:
  // The formats whose rows it takes: those PNG files hold as they are (8-bit RGB as RGB32 or
  // RGB888, RGBA8888 and ARGB32 with alpha, 8- and 16-bit grey, 16-bit RGB with or without alpha).
  static bool Takes(QImage::Format format);

  // properties: a picture of the rows' format whose pixels are not looked at, carrying what goes
  // beside them. Throws std::bad_alloc when there is no memory for the rows, and
  // std::invalid_argument for a format it does not take.
  PngBandWriter(const QImage& properties, int width, int height, TPngCompression compression);
  PngBandWriter(const PngBandWriter&) = delete;
  PngBandWriter& operator=(const PngBandWriter&) = delete;
  ~PngBandWriter();

  // Writes what goes before the picture data, chunksBeforeData last; on failure fills in the
  // reason.
  bool Begin(QIODevice& out, TError& error, const QByteArray& chunksBeforeData = {});
  // The next row, laid out as a scan line of the properties' format; rows beyond the height are
  // ignored.
  void AddRow(const uchar* line);
  // Ends the file once every row has come; on failure fills in the reason.
  bool Finish(TError& error);

 private:
  struct Work;
  std::unique_ptr<Work> work_;
};

// The filter type (0 to 4) adaptive filtering picks for a row: the one whose filtered bytes, read
// as signed, have the smallest sum of magnitudes. row and previous hold rowBytes bytes (previous
// is all zero for the first row); filtered receives the chosen filter's bytes.
int FilterRow(std::span<const std::uint8_t> row, std::span<const std::uint8_t> previous,
              int bytesPerPixel, std::span<std::uint8_t> filtered);

}  // namespace fexo
