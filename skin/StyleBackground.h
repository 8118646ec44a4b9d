// The gradient background of a control style, drawn by the raster library.
#pragma once

#include <QImage>
#include <cstdint>

#include "skin/ThemeStyle.h"

namespace fexo {

// A 256 x 256 gradient of 511 colours from `start` to `end` (kind 1 diagonal, 2 vertical,
// 3 horizontal, 4 radial, 5 wave; any other kind leaves the texture black), written by the
// raster library as a BMP stream and decoded by Qt. Throws std::runtime_error when the stream
// cannot be decoded.
QImage MakeStyleBackground(std::int32_t kind, TColor start, TColor end);

}  // namespace fexo
