// Our PNG encoder: adaptive row filters and whole-buffer deflate, for the picture formats a batch
// meets most; what it writes reads back through Qt's PNG reader pixel for pixel.
#pragma once

#include <QImage>
#include <cstdint>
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
bool EncodePng(const QImage& image, QIODevice& out, TError& error,
               TPngCompression compression = TPngCompression::Default);

// The PNG row of the format table: text entries whose keys are no PNG keywords are left out
// rather than failing the file; palette and 1-bit pictures go to the picture library's writer.
bool EncodeAsPng(const QImage& image, const TConversionSettings& settings, QIODevice& out,
                 TError& error);

// The filter type (0 to 4) adaptive filtering picks for a row: the one whose filtered bytes, read
// as signed, have the smallest sum of magnitudes. row and previous hold rowBytes bytes (previous
// is all zero for the first row); filtered receives the chosen filter's bytes.
int FilterRow(std::span<const std::uint8_t> row, std::span<const std::uint8_t> previous,
              int bytesPerPixel, std::span<std::uint8_t> filtered);

}  // namespace fexo
