// TIFF reading and writing through libtiff.
#pragma once

#include <QImage>
#include <cstdint>
#include <optional>

#include "engine/ReaderSupport.h"

class QIODevice;

namespace fexo {

struct TConversionSettings;

// Decodes the first page of a TIFF file held in memory through libtiff's RGBA interface: strips
// and tiles, every compression libtiff knows, 1 to 16 bits, palette, grey, RGB, YCbCr and CMYK
// (a plain conversion), planar, BigTIFF; the Orientation tag applied; 8 bits per channel. A file
// of several pages says in its notice that the first was taken; sample kinds the interface does
// not take (floating point, some bit depths) are refused by name.
std::optional<QImage> ReadTiff(Bytes data, TError& error);

// The first page and its memory, when the file's first bytes hold its directory.
std::optional<TAnnouncedPicture> TiffAnnounced(Bytes head);

// Encodes the picture as a Deflate-compressed TIFF with the horizontal predictor: 8 or 16 bits
// per channel as the picture has them, alpha kept, the ICC profile and resolution written.
bool EncodeAsTiff(const QImage& image, const TConversionSettings& settings, QIODevice& out,
                  TError& error);

}  // namespace fexo
