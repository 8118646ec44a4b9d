// The in-memory BMP writer: a TRGBImage as a BMP file image in a seekable stream.
#pragma once

#include <ostream>

#include "raster/RGBImage.h"

namespace fexo {

// Writes image as a BMP file image (file header, BITMAPINFOHEADER, colour table, bottom-up rows)
// from position 0 of stream and leaves the stream positioned at 0; pass an empty stream, since
// bfSize counts the whole stream. Indexed images with 1..256 colours are written at 1, 4 or 8
// bits per pixel, everything else at 32 bits. A null stream does nothing. Throws
// std::invalid_argument, before writing anything, when Pixels holds fewer than Width x Height
// values, when a pixel index lies outside the palette, or when a side exceeds the BMP limits.
// Failures of the stream itself stay in the stream's state (or its exceptions mask).
void SaveRGBImageToStream(const TRGBImage& image, std::ostream* stream);

}  // namespace fexo
